#pragma once

#include "hosts/common/ControlEvent.hpp"
#include "hosts/common/HostCore.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class PrefStore;
}

namespace host {

class ControlObservers;
class Faults;

// The control protocol of every host (hosts/sim/README.md): commands, one JSON object each,
// drive the app of a host core; every outward effect of the app is reported as an event, one
// JSON object each. The host says how one frame runs on its clock. This is the protocol's
// state machine and its commands; ControlCommands reads the lines and their fields,
// ControlObservers turns what the app does into events, ControlReports writes the reports.
class ControlProtocol {
public:
    // An event is good only during the call (see ControlEvent); a sink written for JSON objects
    // gets its fields.
    using Sink = std::function<void(const ControlEvent& event)>;
    // Whatever the sink holds back is written out: the protocol asks for it whenever it goes
    // back to waiting, after a frame and after a line.
    using Flush = std::function<void()>;
    // One frame as the synchronous driver runs it: its clock moves on by a frame and the core
    // steps. It may wait for outside work first, until realDeadline (realNow()) at the latest.
    using FrameStep = std::function<void(double realDeadline)>;
    // A line has ended: the script goes on (no value), or ends with that exit status (1 when
    // the line wrote a "timeout" or "error" event and the options do not say keep going).
    using LineEnd = std::function<void(std::optional<int> status)>;

    // Takes over the core's notices and the process's observers until destroyed (see
    // ControlObservers).
    // A host that runs its frames itself gives no FrameStep and drives the protocol with
    // startLine and runFrame.
    ControlProtocol(HostCore& core, double frameSeconds, FrameStep frame, Sink sink, Flush flush = {});
    ~ControlProtocol();
    ControlProtocol(const ControlProtocol&) = delete;
    ControlProtocol& operator=(const ControlProtocol&) = delete;

    // Starts one line of input. A command that waits ("frames", "seconds", "until", "key")
    // ends in a later runFrame, and "screenshot" when the host has taken it; end is called
    // once the line has ended, perhaps before this returns. One line at a time: the next starts after the end of this one.
    void startLine(const std::string& line, LineEnd end);
    // One frame of the app as the host runs it (step), whether a command waits or not: then
    // popups shown since are reported, and a waiting command goes on or ends. An exception
    // of the frame ends the waiting command with an "error" event; with none waiting, it
    // goes on to the host.
    void runFrame(const std::function<void()>& step);
    // A line has started and not ended.
    bool busy() const { return m_lineActive; }

    // The synchronous driver, for a host whose frames run only when the protocol asks
    // (FrameStep). One command to its end; false once the command was "exit".
    bool handle(const nlohmann::json& command);
    // One line of input: a JSON object, or an "error" event when it is none.
    bool handleLine(const std::string& line);
    // A script: one line at a time until "exit" or the end of input, and unless the options
    // say keep going, until the first line that wrote a "timeout" or "error" event. The host's
    // exit status: 1 when it stopped at such a line, 0 otherwise.
    int run(std::istream& in);

    // A command of the host's own, asked before a command is called unknown: true when the
    // host took it. It throws, as a command does, when it cannot run.
    using HostCommand = std::function<bool(const std::string& what, const nlohmann::json& command)>;
    void setHostCommand(HostCommand command) { m_hostCommand = std::move(command); }

    // A new process of the app, reported from its first event on; "restart" does the same.
    void startProcess();
    void endProcess();

private:
    // What a line that has not ended waits for.
    enum class Wait { Nothing, Frames, Until, Host };

    void openLine(std::function<void(bool goOn)> end);
    void beginLine(const std::string& line, std::function<void(bool goOn)> end);
    void begin(const nlohmann::json& command);
    void endCommand();
    void commandFailed(const std::exception& e);
    void frameRan();
    void endLine();
    void driveToEnd();
    void waitFrames(long count);
    void startUntil(const nlohmann::json& command);
    void waitTimedOut();
    void emit(nlohmann::json event);
    void emitEvent(const ControlEvent& event);
    void flush();

    void commandPage(const nlohmann::json& c, bool load);
    void commandPopup(const nlohmann::json& c);
    void commandClick(const nlohmann::json& c);
    void commandSdk(const nlohmann::json& c);
    void commandPref(const nlohmann::json& c);
    void commandScreenshot(const nlohmann::json& c);
    void pictureTaken(const std::string& path, const std::optional<std::string>& failed);
    void writePref(engine::PrefStore& store, const std::string& key, const nlohmann::json& c);
    // A fault killed the process: the next one starts, as "restart" does.
    void restartIfKilled();

    HostCore& m_core;
    double m_frameSeconds;
    FrameStep m_frame;
    Sink m_sink;
    Flush m_flush;
    HostCommand m_hostCommand;
    std::unique_ptr<ControlObservers> m_observers;
    std::unique_ptr<Faults> m_faults;

    // The line being run: what its "done" says, what it waits for and who hears its end.
    bool m_lineActive = false;
    nlohmann::json m_given;
    nlohmann::json m_doneFields = nlohmann::json::object(); // what the command adds to its "done"
    bool m_goOn = true;
    std::function<void(bool goOn)> m_lineEnd;
    Wait m_wait = Wait::Nothing;
    long m_framesLeft = 0;
    nlohmann::json m_want;      // the event an "until" waits for
    double m_deadline = 0;      // its end on the real clock
    bool m_matched = false;
    long m_hostWaits = 0;       // the host's answer to the latest wait is the one that counts
    // A "timeout" or "error" event was written by the line being run.
    bool m_lineFailed = false;
    // The events written since the last "done" (since the start before the first), which an
    // "until" matches too: on a real clock the app runs between two lines.
    RecentEvents m_sinceDone;
};

} // namespace host
