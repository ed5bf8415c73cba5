# cmake -DROOT=dir -DFILES=a,b/c -DOUTPUT=file.cpp -DNAMESPACE=ns -DFUNCTION=name -P EmbedText.cmake
# Writes a source whose function returns the bytes of each file under ROOT by its relative
# name (nullopt for any other name), so the program reads no file at run time, and whose
# FUNCTION + "Names" lists those names in the order given. Bytes rather
# than string literals: any text goes, whatever it contains.
string(REPLACE "," ";" files "${FILES}")
set(arrays "")
set(table "")
set(index 0)
foreach(file ${files})
  file(READ "${ROOT}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  if(size EQUAL 0)
    set(bytes "0x00,")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  endif()
  string(APPEND arrays "constexpr unsigned char kBytes${index}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"${file}\", kBytes${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from files under ${ROOT} at build time; edit those instead.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace ${NAMESPACE} {
namespace {
${arrays}
struct EmbeddedFile {
    std::string_view name;
    const unsigned char* bytes;
    std::size_t size;
};
constexpr EmbeddedFile kFiles[] = {
${table}};
} // namespace

std::optional<std::string_view> ${FUNCTION}(std::string_view name)
{
    for (const EmbeddedFile& file : kFiles)
        if (file.name == name)
            return std::string_view(reinterpret_cast<const char*>(file.bytes), file.size);
    return std::nullopt;
}

std::vector<std::string_view> ${FUNCTION}Names()
{
    std::vector<std::string_view> names;
    for (const EmbeddedFile& file : kFiles)
        names.push_back(file.name);
    return names;
}

} // namespace ${NAMESPACE}
")
# Rewritten only when it changes, so unchanged inputs compile nothing again.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
