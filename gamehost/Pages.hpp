#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gamehost {

// The pages are plain files, served as they are under the names they have in web/: the game
// page "index.html" (at "/"), the login page "AppLogin.html", the page library
// "vantrel-bridge.js" and what the pages load. What a page needs it takes from its address,
// the static data ("/static.json") and the page library, so any static server serves them too.
struct PageFile {
    std::string body;
    std::string contentType;
};

// The name a request path serves, "" for "/"; nullopt for a path that names no page file: a
// segment that is empty, "." or "..", or hidden (".git"), a backslash or a NUL, or one of the
// host's own documents ("static.json", "version.txt").
std::optional<std::string> pageFileName(std::string_view path);

// The content type of a served file by its extension; nullopt for a kind that is not served.
std::optional<std::string> pageContentType(std::string_view name);

// A file of web/ compiled into the host, by its served name; nullopt for any other name.
std::optional<PageFile> builtInPageFile(std::string_view name);

// The file of that name in folder, read now; nullopt unless it is a regular file of a kind that
// is served, inside the folder once links are followed.
std::optional<PageFile> folderPageFile(const std::filesystem::path& folder, std::string_view name);

// Bytes of a compiled-in file of web/ by its name there ("game/game.js"); nullopt for any other name.
std::optional<std::string_view> webFile(std::string_view name);
// The names of the compiled-in files.
std::vector<std::string_view> webFileNames();

// web/vantrel-bridge.js, served at "/vantrel-bridge.js": the pages' bridge to the app.
std::string_view bridgeLibrary();

} // namespace gamehost
