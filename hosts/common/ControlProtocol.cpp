/*
 * Runs control commands one line at a time against the app process and hands the resulting events
 * to the sink. A line passes through beginLine() and begin(); a command with nothing to wait for
 * goes straight on to endCommand(), while others set m_wait and are ended by a later frame or by
 * the host's answer. Frames come from driveToEnd(), which calls the frame step until the line is
 * closed, or from a host that calls runFrame() itself. During a wait emitEvent() compares events
 * with m_want and only notes a match; frameRan() acts on it once the frame is over.
 */
#include "hosts/common/ControlProtocol.hpp"

#include "app/AppState.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/ui/Button.hpp"
#include "hosts/common/ControlCommands.hpp"
#include "hosts/common/ControlObservers.hpp"
#include "hosts/common/ControlReports.hpp"
#include "hosts/common/Faults.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>
#include <utility>

using nlohmann::json;

namespace host {

namespace {

// The most events kept for the next "until" while no line runs: a host driven by hand may
// wait long between two lines.
constexpr std::size_t kMaxSinceDone = 10000;

} // namespace

ControlProtocol::ControlProtocol(HostCore& core, double frameSeconds, FrameStep frame, Sink sink, Flush flush)
    : m_core(core)
    , m_frameSeconds(frameSeconds)
    , m_frame(std::move(frame))
    , m_sink(std::move(sink))
    , m_flush(std::move(flush))
    , m_observers(std::make_unique<ControlObservers>(core, [this](const ControlEvent& event) { emitEvent(event); }))
    , m_faults(std::make_unique<Faults>([this](json event) { emit(std::move(event)); }))
    , m_sinceDone(kMaxSinceDone)
{
    if (core.options().faults)
        m_faults->setRandom(*core.options().faults);
    // Its preferences pass through the faults before its first scene writes any.
    m_core.onProcessMade = [this, observed = std::move(m_core.onProcessMade)](vantrel::AppProcess& process) {
        // This is the handler ControlObservers installed when it was made in the initializer list.
        // It is wrapped, not replaced, or scene events would stop and popups of an earlier process
        // would be kept.
        if (observed)
            observed(process);
        m_faults->processMade();
    };
}

ControlProtocol::~ControlProtocol()
{
    // Ending the process uses the core, the faults and the observers, so it has to happen before
    // the members are destroyed.
    endProcess();
}

void ControlProtocol::startProcess()
{
    m_core.startProcess();
    m_observers->reportPopups();
    flush();
}

void ControlProtocol::endProcess()
{
    // The core goes first, while a kill that is due still silences what the ending process does.
    // Popups are forgotten last, so that one shown during the ending is not carried into the next
    // process.
    m_core.endProcess();
    m_faults->processEnded();
    m_observers->forgetPopups();
}

void ControlProtocol::restartIfKilled()
{
    // Checked after a frame's step and after a command, so that the process is torn down only once
    // its own code has returned.
    if (!m_faults->killDue())
        return;
    endProcess();
    startProcess();
}

void ControlProtocol::emit(json event)
{
    emitEvent(ControlEvent(std::move(event)));
}

void ControlProtocol::emitEvent(const ControlEvent& event)
{
    std::string_view ev = event.name();
    // A killed process is heard of no more, whatever the rest of its frame still does.
    if (m_faults && m_faults->killDue() && ev != "fault")
        return;
    // Failure is read off the events, whichever part emits them. startLine() turns the mark into
    // status 1 unless keepGoing is set.
    if (ev == "timeout" || ev == "error")
        m_lineFailed = true;
    // Only an event of the name waited for has its fields looked at.
    if (m_wait == Wait::Until && !m_matched && ev == m_want.at("ev").get_ref<const std::string&>()
        && waitedFor(event.fields(), m_want))
        m_matched = true;
    // Kept only between lines, for the next "until" to look back on. While a line runs, a waiting
    // "until" sees the events as they pass the test above.
    if (!m_lineActive)
        m_sinceDone.add(event);
    if (m_sink)
        m_sink(event);
}

void ControlProtocol::flush()
{
    if (m_flush)
        m_flush();
}

void ControlProtocol::runFrame(const std::function<void()>& step)
{
    // A kill that comes due in the step restarts the process before frameRan() looks at it, so the
    // popups reported and the running() tested there are those of the new process.
    try {
        m_faults->beforeFrame();
        step();
        restartIfKilled();
        frameRan();
    } catch (const std::exception& e) {
        // What breaks a frame of a waiting command ends that command; anything else goes up.
        if (m_wait == Wait::Nothing)
            throw;
        commandFailed(e);
        endCommand();
    }
}

void ControlProtocol::commandFailed(const std::exception& e)
{
    // Cleared before the error goes out, so that emitEvent() does not compare it with the wait
    // that just broke. It also lets begin() go on to endCommand().
    m_wait = Wait::Nothing;
    // Every field is read with its own words; a parser's error is only the last guard.
    bool parser = dynamic_cast<const json::exception*>(&e) != nullptr;
    emit({{"ev", "error"}, {"do", m_given}, {"message", parser ? "a field of the command has the wrong type" : e.what()}});
}

void ControlProtocol::frameRan()
{
    // Done before the wait is examined, so that a popup event of this very frame can satisfy an
    // "until".
    m_observers->reportPopups();
    if (m_wait == Wait::Frames) {
        // For three frames the count goes 2, 1, 0 and the third frame ends the command. A process
        // that stops running ends it early, without an error.
        if (--m_framesLeft <= 0 || !m_core.running())
            endCommand();
    } else if (m_wait == Wait::Until) {
        // The match is tested before the deadline and before running(), so an event that arrives
        // in the last frame counts, even when the wait was for "quit" and the app is gone by now.
        if (m_matched) {
            endCommand();
        } else if (!m_core.running() || realNow() >= m_deadline) {
            waitTimedOut();
            endCommand();
        }
    }
    flush();
}

void ControlProtocol::waitFrames(long count)
{
    // Leaves m_wait at Nothing, so that begin() writes the "done" at once.
    if (count <= 0 || !m_core.running())
        return;
    m_framesLeft = count;
    m_wait = Wait::Frames;
}

void ControlProtocol::startUntil(const json& command)
{
    UntilWant until = readUntil(command);
    m_want = std::move(until.want);
    m_deadline = realNow() + until.timeout;
    // What came while no line ran counts: on a real clock the app did not wait for this line.
    m_matched = m_sinceDone.anyWaitedFor(m_want);
    if (m_matched)
        return;
    // With a timeout of 0 the deadline has already come, so the command only asks whether a kept
    // event matches and otherwise times out without running a frame.
    if (!m_core.running() || realNow() >= m_deadline) {
        waitTimedOut();
        return;
    }
    m_wait = Wait::Until;
}

void ControlProtocol::waitTimedOut()
{
    json ended = {{"ev", "timeout"}, {"waiting_for", m_want}};
    // A popup nobody answers is the usual reason for a wait that ends this way.
    if (std::optional<std::string> popup = m_observers->openPopupText())
        ended["popup"] = *popup;
    emit(ended);
}

void ControlProtocol::openLine(std::function<void(bool goOn)> end)
{
    // A line left open by an exception out of its "done" ends with the next.
    m_wait = Wait::Nothing;
    m_lineActive = true;
    m_lineFailed = false;
    m_goOn = true;
    m_lineEnd = std::move(end);
}

void ControlProtocol::beginLine(const std::string& line, std::function<void(bool goOn)> end)
{
    openLine(std::move(end));
    // A blank line closes without any event, and a refused one with an "error" but no "done". Only
    // a command gets a "done".
    ControlLine read = readControlLine(line);
    if (read.kind == ControlLine::Kind::Command)
        return begin(read.command);
    if (read.kind == ControlLine::Kind::Refused)
        emit({{"ev", "error"}, {"message", read.refusal}});
    endLine();
}

void ControlProtocol::startLine(const std::string& line, LineEnd end)
{
    beginLine(line, [this, end = std::move(end)](bool goOn) {
        // Empty means go on, 1 a failed line without keepGoing, 0 an "exit". Failure is tested
        // first and wins if both hold.
        std::optional<int> status;
        if (m_lineFailed && !m_core.options().keepGoing)
            status = 1;
        else if (!goOn)
            status = 0;
        if (end)
            end(status);
    });
}

void ControlProtocol::endLine()
{
    m_wait = Wait::Nothing;
    m_lineActive = false;
    // The callback is moved out and the line marked closed before the call, because the callback
    // may start the next line, which sets m_lineEnd again.
    auto end = std::move(m_lineEnd);
    m_lineEnd = {};
    flush();
    if (end)
        end(m_goOn);
}

void ControlProtocol::endCommand()
{
    m_wait = Wait::Nothing;
    engine::Runtime* rt = m_core.runtime();
    json done = {{"ev", "done"},
                 {"do", m_given},
                 {"frame", rt ? rt->time().frameCount : 0},
                 {"time", rt ? rt->time().time : 0.0}};
    // Fields a command left for its "done", such as saved and path, are merged in and emptied in
    // one step, so that they cannot show up in the next one.
    done.update(std::exchange(m_doneFields, json::object()));
    emit(std::move(done));
    // An "until" therefore never matches an event from before the last "done". The log is emptied
    // while the line is still active, since events from endLine() onwards are kept for the next
    // line.
    m_sinceDone.clear();
    endLine();
}

void ControlProtocol::driveToEnd()
{
    // A command that finished inside begin() has closed its line already and skips this loop. A
    // host without a frame step therefore gets the exception only for a command that waits.
    while (m_lineActive) {
        if (!m_frame)
            throw std::logic_error("this host runs its own frames: drive it with runFrame");
        // An "until" passes on its own deadline; the other waits allow ten seconds from now,
        // reckoned afresh for each frame.
        double deadline = m_wait == Wait::Until ? m_deadline : realNow() + 10;
        runFrame([&] { m_frame(deadline); });
    }
}

bool ControlProtocol::handleLine(const std::string& line)
{
    bool goOn = true;
    // The callback has run by the time driveToEnd() returns, so goOn then holds the answer: false
    // after "exit", true otherwise.
    beginLine(line, [&goOn](bool g) { goOn = g; });
    driveToEnd();
    return goOn;
}

bool ControlProtocol::handle(const json& c)
{
    bool goOn = true;
    openLine([&goOn](bool g) { goOn = g; });
    begin(c);
    driveToEnd();
    return goOn;
}

int ControlProtocol::run(std::istream& in)
{
    std::optional<int> status;
    std::string line;
    // The status is tested before reading, so input after an "exit" or a fatal failure stays
    // unread. Reaching the end of the input gives 0.
    while (!status && std::getline(in, line)) {
        startLine(line, [&status](std::optional<int> s) { status = s; });
        driveToEnd();
    }
    return status.value_or(0);
}

void ControlProtocol::begin(const json& c)
{
    // Text lines of this kind were refused by readControlLine(); this covers handle(), whose
    // caller passes JSON directly. Like a refusal it gets no "done".
    if (!c.is_object()) {
        emit({{"ev", "error"}, {"message", "not a JSON object: " + c.dump()}});
        endLine();
        return;
    }
    // A "do" that is no text still gets its error and its "done", with the value as given.
    m_given = c.value("do", json(""));
    m_doneFields = json::object();
    std::string what = m_given.is_string() ? m_given.get<std::string>() : "";
    try {
        if (!m_given.is_string())
            throw std::invalid_argument("\"do\" must be a text");
        // A branch either finishes its work here or sets m_wait. Built-in names are tried first,
        // so the host's own command handler sees only the others, and a name is unknown when that
        // handler is absent or returns false.
        if (what == "frames")
            waitFrames(framesField(c));
        else if (what == "seconds")
            waitFrames(secondsField(c, m_frameSeconds));
        else if (what == "until")
            startUntil(c);
        else if (what == "page")
            commandPage(c, true);
        else if (what == "navigate")
            commandPage(c, false);
        else if (what == "key") {
            if (textField(c, "key") != "back")
                throw std::invalid_argument("key takes \"back\"");
            if (m_core.running()) {
                m_core.runtime()->input().releaseKey(engine::Key::Escape);
                // One frame is run so that the app can see the key's release before "done" is
                // written.
                waitFrames(1);
            }
        } else if (what == "pause" || what == "resume") {
            if (m_core.running()) {
                m_core.runtime()->setPaused(what == "pause");
                m_observers->reportPopups();
            }
        } else if (what == "deeplink") {
            if (m_core.running())
                m_core.runtime()->app().activateDeepLink(textField(c, "url"));
        } else if (what == "popup")
            commandPopup(c);
        else if (what == "click")
            commandClick(c);
        else if (what == "sdk")
            commandSdk(c);
        else if (what == "screenshot")
            commandScreenshot(c);
        else if (what == "prefs")
            emit(prefsReport());
        else if (what == "pref")
            commandPref(c);
        else if (what == "state") {
            // Asking the push component for its ids is no call of the app's.
            json report;
            m_observers->withoutCalls([&] { report = stateReport(m_core.runtime()); });
            emit(std::move(report));
        } else if (what == "ui")
            emit(uiReport(m_core.runtime()));
        else if (what == "restart") {
            endProcess();
            startProcess();
        } else if (what == "fault")
            m_faults->arm(c);
        else if (what == "exit")
            m_goOn = false;
        else if (!m_hostCommand || !m_hostCommand(what, c))
            throw std::invalid_argument("unknown command \"" + what + "\"");
    } catch (const std::exception& e) {
        commandFailed(e);
    }
    // A command can bring a kill due as well. Restarting here, before any "done", makes its frame
    // and time those of the new process; a wait already begun carries on there.
    restartIfKilled();
    if (m_wait == Wait::Nothing)
        endCommand();
}

void ControlProtocol::commandPage(const json& c, bool load)
{
    std::string url = textField(c, "url");
    const PageDriver& driver = m_core.parts().pages;
    // The names cross: the "page" command uses the driver's navigate, and the "navigate" command
    // its moveMainFrame. If the one needed is unset, no view is driven and the command fails
    // below.
    const auto& drive = load ? driver.navigate : driver.moveMainFrame;
    auto views = sdk::webViews();
    bool driven = false;
    // The newest live view is the one in front.
    for (auto it = views.rbegin(); it != views.rend() && !driven; ++it)
        if (!(*it)->isDestroyed())
            driven = drive && drive(**it, url);
    if (!driven)
        throw std::runtime_error("no web view shows a page");
    m_observers->reportPopups();
}

void ControlProtocol::commandPopup(const json& c)
{
    std::string button = textField(c, "button");
    std::optional<vantrel::ShownPopup> top = vantrel::topPopup(m_core.runtime());
    if (!top)
        throw std::runtime_error("no popup is shown");
    if (button != "ok" && button != "cancel")
        throw std::invalid_argument("popup button takes ok or cancel");
    if (!top->press(button == "ok" ? vantrel::PopupButton::Ok : vantrel::PopupButton::Cancel))
        throw std::runtime_error("the popup has no " + button + " button");
    m_observers->reportPopups();
}

void ControlProtocol::commandClick(const json& c)
{
    std::string name = textField(c, "object");
    // No runtime, no such object and an object without a button all end in the same error.
    engine::Object* object = m_core.runtime() ? m_core.runtime()->find(name) : nullptr;
    auto* button = object ? object->getComponent<engine::Button>() : nullptr;
    if (!button)
        throw std::runtime_error("no shown button named " + name);
    if (!button->click())
        throw std::runtime_error("button " + name + " is not interactable");
    m_observers->reportPopups();
}

void ControlProtocol::commandSdk(const json& c)
{
    std::string name = textField(c, "sdk");
    std::string event = textField(c, "event");
    sdk::Sandbox* sandbox = sdk::findSandbox(name);
    if (!sandbox)
        throw std::runtime_error("no sandbox named " + name);
    // Only the fields that are not routing reach the sandbox: {"do": "sdk", "sdk": "x", "event":
    // "e", "id": 7} injects e with {"id": 7}.
    if (!sandbox->inject(event, without(c, {"do", "sdk", "event"})))
        throw std::invalid_argument(name + " does not take the event " + event + " with these fields");
    m_observers->reportPopups();
}

void ControlProtocol::commandScreenshot(const json& c)
{
    // Its "done" says whether the picture was saved, and why not.
    m_doneFields = {{"saved", false}};
    try {
        std::string path = textField(c, "path");
        if (path.empty())
            throw std::invalid_argument("\"path\" must name a file");
        const WindowPicture& picture = m_core.parts().screenshot;
        if (!picture)
            throw std::runtime_error("this host draws no window: \"screenshot\" is the desktop's");
        // Frames may go on during this wait without ending it, as frameRan() acts only on the
        // other two kinds.
        m_wait = Wait::Host;
        // The number tells this request from an earlier one answered late: while request 2 waits,
        // m_hostWaits is 2, and an answer carrying 1 is dropped.
        picture(path, [this, path, wait = ++m_hostWaits](std::optional<std::string> failed) {
            // A line that ended otherwise (a frame that failed) has had its "done".
            if (m_wait == Wait::Host && wait == m_hostWaits)
                pictureTaken(path, failed);
        });
    } catch (const std::exception& e) {
        // The reason is stored for the "done", and the rethrow lets begin() write the "error"
        // event.
        m_doneFields["error"] = e.what();
        throw;
    }
}

void ControlProtocol::pictureTaken(const std::string& path, const std::optional<std::string>& failed)
{
    if (failed) {
        // Writes the "error" event, which also marks the line as failed; the fields set next go
        // into the "done".
        commandFailed(std::runtime_error(*failed));
        m_doneFields = {{"saved", false}, {"error", *failed}};
    } else {
        m_doneFields = {{"saved", true}, {"path", path}};
    }
    endCommand();
}

void ControlProtocol::commandPref(const json& c)
{
    std::string key = textField(c, "key");
    engine::PrefStore& store = engine::prefs();
    // Preferences otherwise pass through the faults, so the command's own write is made under
    // their exemption.
    m_faults->exempt([&] { writePref(store, key, c); });
}

void ControlProtocol::writePref(engine::PrefStore& store, const std::string& key, const json& c)
{
    // The first field present decides: {"text": "a", "int": 5} stores the text. An int is checked
    // for range and wholeness before the cast, so 2147483648 and 1.5 are refused, not cut. A
    // "delete" of false deletes nothing and ends in the last error.
    if (c.contains("text"))
        store.setString(key, textField(c, "text"));
    else if (c.contains("int"))
        store.setInt(key, int32_t(numberField(c, "int", std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max(), true,
                                              "a whole number from -2147483648 to 2147483647")));
    else if (c.contains("delete") && !c["delete"].is_boolean())
        throw std::invalid_argument("\"delete\" must be true or false");
    else if (c.value("delete", false))
        store.deleteKey(key);
    else
        throw std::invalid_argument("pref takes text, int or delete");
}

} // namespace host
