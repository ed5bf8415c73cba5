#pragma once

#include "hosts/common/HostOptions.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace desktop {

struct Options : host::HostOptions {
    int width = 450; // the window, portrait like a phone
    int height = 800;
    bool autoAnswer = false; // every test service's screen answers at once, as the sandboxes do
    bool dev = false;        // the web inspector
    bool control = false;    // the control protocol on standard input
    bool pretty = false;     // readable event lines
    bool quiet = false;      // no log on standard error
    std::filesystem::path screenshots; // "" = none
};

// Throws std::invalid_argument with the reason and, where it helps, the usage text. The data
// folder is the XDG one unless --data names another.
Options parseOptions(const std::vector<std::string>& args);
std::string usage();

// $XDG_DATA_HOME/vantrel (by default ~/.local/share/vantrel).
std::filesystem::path defaultDataDir();

// The application id of the instance that owns a data folder: one instance per folder.
std::string applicationId(const std::filesystem::path& dataDir);

} // namespace desktop
