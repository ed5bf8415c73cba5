/*
 * Exports the compiled-in pages and a generated static document to a folder, one file at a time,
 * so a failure midway leaves the files written before it.
 */
#include "gamehost/PageFolder.hpp"

#include "gamehost/DemoStaticData.hpp"
#include "gamehost/Pages.hpp"

#include <fstream>
#include <stdexcept>

namespace gamehost {
namespace {

void writeFile(const std::filesystem::path& file, std::string_view bytes)
{
    // A failure here is ignored because opening the file then fails and is reported below.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk is noticed by the check that follows.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

void writePageFolder(const std::filesystem::path& folder, const PageFolderSettings& settings)
{
    for (std::string_view name : webFileNames())
        writeFile(folder / std::filesystem::path(name), *webFile(name));
    nlohmann::ordered_json document = demoStaticData({settings.liveUrl, settings.reviewUrl, std::nullopt, settings.gameApiUrl});
    writeFile(folder / "static.json", document.dump(2) + "\n");
}

} // namespace gamehost
