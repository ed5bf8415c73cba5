#pragma once

#include "hosts/common/HostCore.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The control protocol of every host (hosts/sim/README.md): commands, one JSON object each,
// drive the app of a host core; every outward effect of the app is reported as an event, one
// JSON object each. The host says how one frame runs on its clock.
class ControlProtocol {
public:
    using Sink = std::function<void(const nlohmann::json& event)>;
    // One frame as the host runs it: its clock moves on by a frame and the core steps. It may
    // wait for outside work first, until realDeadline (realNow()) at the latest.
    using FrameStep = std::function<void(double realDeadline)>;

    // Takes over the core's notices and the process's observers until destroyed; the host's
    // own handlers of the app quitting and of an address it opens still run after the report.
    ControlProtocol(HostCore& core, double frameSeconds, FrameStep frame, Sink sink);
    ~ControlProtocol();
    ControlProtocol(const ControlProtocol&) = delete;
    ControlProtocol& operator=(const ControlProtocol&) = delete;

    // One command; false once the command was "exit".
    bool handle(const nlohmann::json& command);
    // One line of input: a JSON object, or an "error" event when it is none.
    bool handleLine(const std::string& line);
    // A script: one line at a time until "exit" or the end of input, and unless the options
    // say keep going, until the first line that wrote a "timeout" or "error" event. The host's
    // exit status: 1 when it stopped at such a line, 0 otherwise.
    int run(std::istream& in);

    // A new process of the app, reported from its first event on; "restart" does the same.
    void startProcess();
    void endProcess();

private:
    struct PopupSeen;

    void installObservers();
    void frame();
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

    HostCore& m_core;
    std::function<void()> m_hostQuit;
    std::function<void(const std::string& url)> m_hostOpenUrl;
    double m_frameSeconds;
    FrameStep m_frame;
    Sink m_sink;
    bool m_reporting = false; // asking the components for a report: not the app's calls
    std::vector<std::unique_ptr<PopupSeen>> m_popups;      // reported, not yet closed
    std::vector<std::unique_ptr<PopupSeen>> m_shownPopups; // shown since the last report

    // The "until" being run: the event it waits for.
    const nlohmann::json* m_waitFor = nullptr;
    bool m_matched = false;
    // A "timeout" or "error" event was written by the line being run.
    bool m_lineFailed = false;
};

} // namespace host
