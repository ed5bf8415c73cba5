/*
 * Turns a request path into a page's bytes and content type, taken from the files compiled into
 * the host or from a folder on disk. The path is first reduced to a relative name; either lookup
 * then takes that name and yields nothing unless its extension has a known type. A folder file is
 * read again on each call, so an edit on disk shows at the next one.
 */
#include "gamehost/Pages.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace gamehost {
namespace {

constexpr std::pair<std::string_view, std::string_view> kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
};

// The host answers these itself, whatever a folder holds.
constexpr std::string_view kHostDocuments[] = {"static.json", "version.txt"};

// Compares whole path components: with root /srv/pages, the file /srv/pages2/a.js differs at
// "pages2" and is refused. The root itself is refused too, as nothing of file is left after it.
// Both paths must be canonical, since a ".." would be compared as plain text.
bool inside(const std::filesystem::path& file, const std::filesystem::path& root)
{
    auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return rootEnd == root.end() && fileAt != file.end();
}

} // namespace

std::optional<std::string> pageFileName(std::string_view path)
{
    if (!path.starts_with('/'))
        return std::nullopt;
    std::string name(path.substr(1));
    if (name.empty() || name.ends_with('/'))
        name += "index.html";
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string_view segment = std::string_view(name).substr(start, end - start);
        if (segment.empty() || segment.starts_with('.'))
            return std::nullopt;
        start = end + 1;
    }
    // The whole name is compared, so "game/static.json" still names a page file.
    for (std::string_view document : kHostDocuments)
        if (name == document)
            return std::nullopt;
    return name;
}

std::optional<std::string> pageContentType(std::string_view name)
{
    // The last dot must lie in the last segment: in "v1.2/readme" a slash follows it, so there is
    // no type. Case counts, so ".PNG" has none either.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    for (const auto& [extension, type] : kContentTypes)
        if (name.substr(dot) == extension)
            return std::string(type);
    return std::nullopt;
}

std::optional<PageFile> builtInPageFile(std::string_view name)
{
    std::optional<std::string> type = pageContentType(name);
    std::optional<std::string_view> bytes = webFile(name);
    if (!type || !bytes)
        return std::nullopt;
    return PageFile{std::string(*bytes), *type};
}

std::optional<PageFile> folderPageFile(const std::filesystem::path& folder, std::string_view name)
{
    std::optional<std::string> type = pageContentType(name);
    if (!type)
        return std::nullopt;
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec)
        return std::nullopt;
    // Followed links must stay in the folder.
    const std::filesystem::path file = std::filesystem::canonical(root / std::filesystem::path(name), ec);
    // An absolute name would replace root in the join above, and a link can lead elsewhere;
    // checking the resolved path covers both.
    if (ec || !inside(file, root) || !std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open shows in the state of in. An empty file sets the fail flag of text only, so it
    // is served with an empty body.
    if (!in || in.bad())
        return std::nullopt;
    return PageFile{text.str(), *type};
}

std::string_view bridgeLibrary()
{
    return *webFile("vantrel-bridge.js");
}

} // namespace gamehost
