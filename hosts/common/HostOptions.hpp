#pragma once

#include "app/AppProcess.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace host {

// Seeded random faults (--faults SEED:RATE): one is drawn at every fault point with probability RATE.
struct RandomFaults {
    std::uint64_t seed = 0;
    double rate = 0;
};
// "SEED:RATE"; throws std::invalid_argument.
RandomFaults parseRandomFaults(const std::string& text);

// The options every host takes; a host adds its own around them.
struct HostOptions {
    std::string gameHost;                            // "" = the embedded host
    std::optional<std::filesystem::path> staticJson; // served by the embedded host
    std::optional<std::filesystem::path> pagesDir;   // the pages the embedded host serves, from disk
    std::filesystem::path dataDir;                   // "" = a fresh temporary folder
    std::string openUrl;
    std::set<std::string> manual;
    std::string adCallback; // "" = the game host's

    vantrel::DeviceFacts device;
    bool keepGoing = false; // a script goes on past a "timeout" or "error" event
    std::optional<RandomFaults> faults;
};

// Reads the shared option at args[i] into o, moving i past its value. False when args[i] is
// not one of them. Throws std::invalid_argument with the reason; an option without its value
// gets the host's usage text after the reason.
bool parseHostOption(const std::vector<std::string>& args, std::size_t& i, HostOptions& o, const std::string& usage);
// The checks across options, once all are read.
void checkHostOptions(const HostOptions& o);
// The shared options for a usage text, as "[--game-host URL] ..." words.
const char* hostOptionsUsage();

// One device fact, "NAME=VALUE" as --set takes it.
void applyDeviceFact(vantrel::DeviceFacts& d, const std::string& assignment);

} // namespace host
