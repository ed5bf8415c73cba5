#pragma once

#include "hosts/common/HostOptions.hpp"
#include "engine/Clock.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gamehost {
class GameHost;
}

namespace host {
class HostCore;
}

namespace sim {

struct Options : host::HostOptions {
    bool pretty = false; // readable lines instead of JSON
};

// Throws std::invalid_argument with a usage text.
Options parseOptions(const std::vector<std::string>& args);
std::string usage();

// The whole app headless on a manual clock of 1/60 s frames, driven by commands (one JSON
// object each) and reporting every outward effect as events (one JSON object each).
class Simulator {
public:
    using Sink = std::function<void(const nlohmann::json& event)>;

    Simulator(Options options, Sink sink);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // One command; false once the command was "exit".
    bool handle(const nlohmann::json& command);
    // One line of input: a JSON object, or an "error" event when it is none.
    bool handleLine(const std::string& line);

    engine::Runtime* runtime();
    const std::string& gameHostUrl() const;
    gamehost::GameHost* embeddedHost();
    static constexpr double kFrame = 1.0 / 60.0;

private:
    struct PopupSeen;

    void startProcess();
    void endProcess();
    void installObservers();
    void frame();
    void waitForIo(double deadline);
    void runFrames(long count);
    void runUntil(const nlohmann::json& command);
    void emit(nlohmann::json event);
    void pollPopups();

    void commandPage(const nlohmann::json& c, bool load);
    void commandPopup(const nlohmann::json& c);
    void commandClick(const nlohmann::json& c);
    void commandSdk(const nlohmann::json& c);
    void commandPref(const nlohmann::json& c);
    nlohmann::json prefsReport();
    nlohmann::json stateReport();
    nlohmann::json uiReport();

    Options m_options;
    Sink m_sink;
    engine::ManualClock m_clock;
    std::unique_ptr<host::HostCore> m_core;
    bool m_reporting = false; // asking the components for a report: not the app's calls
    int m_httpInFlight = 0;
    std::vector<std::unique_ptr<PopupSeen>> m_popups;

    // The "until" being run: the event it waits for.
    const nlohmann::json* m_waitFor = nullptr;
    bool m_matched = false;
};

} // namespace sim
