#pragma once

#include "gamehost/GameHost.hpp"
#include "gamehost/PageFolder.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gamehost {

// vantrel-gamehost: the game host on its own, for a team that serves the pages elsewhere or
// wants the game server without the app.
struct StandaloneOptions {
    GameHostOptions host;
    // --write-pages DIR: write the page folder and stop, serving nothing.
    std::optional<std::filesystem::path> writePages;
    PageFolderSettings pageFolder;
};

// Throws std::invalid_argument with the reason in words. Reads the key files it is given:
// --receipt-key FILE and --ad-reward-key FILE hold a public key (32 raw bytes, or their
// standard Base64); --app-data DIR takes both from the app's data folder, the public halves of
// DIR/store/signing.key and DIR/ads/signing.key, which it never writes. Without --static-json,
// the static data is DIR/static.json of --pages DIR when there is one, else the demo document.
StandaloneOptions parseStandaloneOptions(const std::vector<std::string>& args);
const char* standaloneUsage();

} // namespace gamehost
