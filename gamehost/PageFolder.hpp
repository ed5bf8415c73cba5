#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gamehost {

struct PageFolderSettings {
    std::string liveUrl;   // "native_app_url_live" of the static data written
    std::string reviewUrl; // "native_app_url_review"
    std::optional<std::string> gameApiUrl; // "game_api_url"; without it the page's own site
};

// Writes the page files built into the host (the pages, the page library and what they load,
// under the names they are served at) and "static.json", the demo document naming those
// addresses, into folder, made when missing, so that any static server serves the folder as
// it is. Files of those names are replaced; nothing else in the folder is touched. Throws
// std::runtime_error naming the file that could not be written.
void writePageFolder(const std::filesystem::path& folder, const PageFolderSettings& settings);

} // namespace gamehost
