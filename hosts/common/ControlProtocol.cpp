#include "hosts/common/ControlProtocol.hpp"

#include "app/AppState.hpp"

#include "app/common/popup/PopupManager.hpp"
#include "app/common/remote/Util.hpp"
#include "engine/http/Http.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/text/Utf8.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Graphic.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Text.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>

using nlohmann::json;

namespace host {

namespace {

// Deeper lines are refused before they are parsed: the parser, the matching of "until" and the
// writing of events all recurse.
constexpr int kMaxDepth = 64;
// The most frames one command runs, so that a count always fits the frame loop.
constexpr double kMaxFrames = std::numeric_limits<std::int32_t>::max();
// The most events kept for the next "until" while no line runs: a host driven by hand may
// wait long between two lines.
constexpr std::size_t kMaxSinceDone = 10000;

// True when the brackets of the line, outside its strings, nest deeper than kMaxDepth.
bool nestsTooDeep(std::string_view line)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char ch : line) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return false;
}

// The fields of a command, read so that a missing or mistyped one is named in the error.
const json& field(const json& c, const char* name)
{
    auto it = c.find(name);
    if (it == c.end())
        throw std::invalid_argument(std::string("\"") + name + "\" is missing");
    return *it;
}

std::string textField(const json& c, const char* name)
{
    const json& v = field(c, name);
    if (!v.is_string())
        throw std::invalid_argument(std::string("\"") + name + "\" must be a text");
    return v.get<std::string>();
}

// A number in [low, high]; a whole one when asked. NaN and infinities cannot come from JSON.
double numberField(const json& c, const char* name, double low, double high, bool whole, const char* what)
{
    const json& v = field(c, name);
    double d = v.is_number() ? v.get<double>() : 0;
    if (!v.is_number() || d < low || d > high || (whole && d != std::floor(d)))
        throw std::invalid_argument(std::string("\"") + name + "\" must be " + what);
    return d;
}

// Every field of a JSON object except the listed ones.
json without(const json& object, std::initializer_list<const char*> keys)
{
    json rest = json::object();
    for (auto& [k, v] : object.items()) {
        bool skip = false;
        for (const char* key : keys)
            skip = skip || k == key;
        if (!skip)
            rest[k] = v;
    }
    return rest;
}

// The fields of want all equal those of the event.
bool matches(const json& event, const json& want)
{
    for (auto& [k, v] : want.items()) {
        if (!event.contains(k))
            return false;
        if (v.is_object() && event[k].is_object()) {
            if (!matches(event[k], v))
                return false;
        } else if (event[k] != v) {
            return false;
        }
    }
    return true;
}

// The event is the one an "until" waits for: its name, and the fields of its match.
bool waitedFor(const json& event, const json& want)
{
    return event.value("ev", "") == want["ev"] && matches(event, want["match"]);
}

// Every event the protocol writes, so that "until" can refuse one that never comes.
bool isEventName(const std::string& name)
{
    static const std::set<std::string> names{
        "done", "error", "eval", "eval_dropped", "http", "http_done", "message", "message_dropped",
        "nonfatal", "open_url", "page_error", "page_finished", "popup", "popup_closed", "prefs", "quit",
        "scene", "sdk", "state", "timeout", "ui", "webview"};
    return names.contains(name);
}

} // namespace

struct ControlProtocol::PopupSeen {
    std::weak_ptr<engine::Component> popup;
    vantrel::COMMON_POPUP_TYPE type;
};

ControlProtocol::ControlProtocol(HostCore& core, double frameSeconds, FrameStep frame, Sink sink, Flush flush)
    : m_core(core)
    , m_frameSeconds(frameSeconds)
    , m_frame(std::move(frame))
    , m_sink(std::move(sink))
    , m_flush(std::move(flush))
{
    m_core.onProcessMade = [this](vantrel::AppProcess& process) {
        m_popups.clear();
        m_shownPopups.clear();
        process.runtime().sceneLoaded.subscribe(
            [this](const std::string& name) { emit({{"ev", "scene"}, {"name", name}}); });
    };
    // What the host itself does with these goes on after the report.
    m_hostQuit = std::move(m_core.onQuit);
    m_hostOpenUrl = std::move(m_core.onOpenUrl);
    m_core.onQuit = [this] {
        emit({{"ev", "quit"}});
        if (m_hostQuit)
            m_hostQuit();
    };
    m_core.onOpenUrl = [this](const std::string& url) {
        emit({{"ev", "open_url"}, {"url", url}});
        if (m_hostOpenUrl)
            m_hostOpenUrl(url);
    };
    installObservers();
    vantrel::setPopupObserver([this](vantrel::PopupCommon& popup, vantrel::COMMON_POPUP_TYPE type) {
        m_shownPopups.push_back(std::make_unique<PopupSeen>(PopupSeen{popup.weak_from_this(), type}));
    });
}

ControlProtocol::~ControlProtocol()
{
    endProcess();
    sdk::setCallObserver({});
    sdk::setWebViewObserver({});
    engine::setHttpObserver({});
    vantrel::setPopupObserver({});
    m_core.onProcessMade = {};
    m_core.onQuit = std::move(m_hostQuit);
    m_core.onOpenUrl = std::move(m_hostOpenUrl);
}

void ControlProtocol::installObservers()
{
    sdk::setCallObserver([this](const std::string& name, const std::string& call, const json& args) {
        if (m_reporting)
            return; // the host's own questions, not the app's calls
        json event = {{"ev", "sdk"}, {"sdk", name}, {"call", call}};
        for (auto& [k, v] : args.items())
            event[k == "parameters" ? "params" : k] = v;
        emit(event);
        if (name == "firebase" && (call == "recordNonFatal" || call == "reportUncaughtError"))
            emit({{"ev", "nonfatal"}, {"message", args.value("message", "")}});
    });
    engine::setHttpObserver({
        [this](const std::string& method, const std::string& url) {
            emit({{"ev", "http"}, {"method", method}, {"url", url}});
        },
        [this](const std::string& url, const engine::HttpResponse& response) {
            json event = {{"ev", "http_done"}, {"url", url}, {"status", response.status}};
            if (!response.error.empty())
                event["error"] = response.error;
            emit(event);
        },
    });
    sdk::WebViewObserver observer;
    observer.onOperation = [this](int id, const std::string& op, const json& fields) {
        json event = {{"ev", "webview"}, {"op", op}, {"id", id}};
        for (auto& [k, v] : fields.items())
            event[k] = v;
        emit(event);
    };
    observer.onEval = [this](int id, const std::string& js) { emit({{"ev", "eval"}, {"id", id}, {"js", js}}); };
    observer.onEvalDropped = [this](int id, const std::string& js, const std::string& reason) {
        emit({{"ev", "eval_dropped"}, {"id", id}, {"js", js}, {"reason", reason}});
    };
    observer.onMessage = [this](int id, const sdk::WebViewMessage& m) {
        json args = json::object();
        for (auto& [k, v] : m.args)
            args[k] = v;
        emit({{"ev", "message"}, {"id", id}, {"scheme", m.scheme}, {"path", m.path}, {"args", args}});
    };
    observer.onMessageDropped = [this](int id, const std::string& url, const std::string& reason) {
        emit({{"ev", "message_dropped"}, {"id", id}, {"url", url}, {"reason", reason}});
    };
    observer.onPageFinished = [this](int id, int status, const std::string& url) {
        emit({{"ev", "page_finished"}, {"id", id}, {"status", status}, {"url", url}});
    };
    observer.onPageError = [this](int id, int code, const std::string& message) {
        emit({{"ev", "page_error"}, {"id", id}, {"code", code}, {"message", message}});
    };
    sdk::setWebViewObserver(std::move(observer));
}

void ControlProtocol::startProcess()
{
    m_core.startProcess();
    pollPopups();
    flush();
}

void ControlProtocol::endProcess()
{
    m_core.endProcess();
    m_popups.clear();
    m_shownPopups.clear();
}

void ControlProtocol::emit(json event)
{
    try {
        (void)event.dump();
    } catch (const json::type_error&) {
        // Text from outside (a status line, page arguments, stored values) may hold bytes that
        // are not UTF-8: they become U+FFFD, so that every event can be written.
        event = json::parse(event.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    std::string ev = event.value("ev", "");
    if (ev == "timeout" || ev == "error")
        m_lineFailed = true;
    if (m_wait == Wait::Until && !m_matched && waitedFor(event, m_want))
        m_matched = true;
    if (!m_lineActive) {
        m_sinceDone.push_back(event);
        if (m_sinceDone.size() > kMaxSinceDone)
            m_sinceDone.pop_front();
    }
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
    try {
        step();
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
    m_wait = Wait::Nothing;
    // Every field is read with its own words; a parser's error is only the last guard.
    bool parser = dynamic_cast<const json::exception*>(&e) != nullptr;
    emit({{"ev", "error"}, {"do", m_given}, {"message", parser ? "a field of the command has the wrong type" : e.what()}});
}

void ControlProtocol::frameRan()
{
    pollPopups();
    if (m_wait == Wait::Frames) {
        if (--m_framesLeft <= 0 || !m_core.running())
            endCommand();
    } else if (m_wait == Wait::Until) {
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
    if (count <= 0 || !m_core.running())
        return;
    m_framesLeft = count;
    m_wait = Wait::Frames;
}

void ControlProtocol::startUntil(const json& command)
{
    std::string ev = textField(command, "ev");
    if (!isEventName(ev))
        throw std::invalid_argument("unknown event \"" + ev + "\"");
    json want = {{"ev", ev}, {"match", json::object()}};
    if (command.contains("match")) {
        if (!command["match"].is_object())
            throw std::invalid_argument("\"match\" must be an object");
        want["match"] = command["match"];
    }
    double timeout = command.contains("timeout")
        ? numberField(command, "timeout", 0, std::numeric_limits<double>::max(), false, "a number of seconds, 0 or more")
        : 10.0;
    m_want = std::move(want);
    m_deadline = realNow() + timeout;
    // What came while no line ran counts: on a real clock the app did not wait for this line.
    m_matched = false;
    for (const json& event : m_sinceDone)
        m_matched = m_matched || waitedFor(event, m_want);
    if (m_matched)
        return;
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
    if (!m_popups.empty())
        if (auto c = m_popups.back()->popup.lock(); c && !c->isDestroyed()) {
            auto& popup = static_cast<vantrel::PopupCommon&>(*c);
            ended["popup"] = popup.txtDesc ? popup.txtDesc->text() : "";
        }
    emit(ended);
}

void ControlProtocol::pollPopups()
{
    if (!m_core.process())
        return;
    // Closed ones first, then the new ones, so a popup that replaces another reads in order.
    for (auto it = m_popups.begin(); it != m_popups.end();) {
        auto c = (*it)->popup.lock();
        if (!c || c->isDestroyed()) {
            emit({{"ev", "popup_closed"}});
            it = m_popups.erase(it);
        } else {
            ++it;
        }
    }
    // A popup shown and gone again between two reports was never on screen to read.
    auto shown = std::move(m_shownPopups);
    m_shownPopups.clear();
    for (auto& seen : shown) {
        auto c = seen->popup.lock();
        if (!c || c->isDestroyed())
            continue;
        auto& popup = static_cast<vantrel::PopupCommon&>(*c);
        emit({{"ev", "popup"},
              {"type", seen->type == vantrel::COMMON_POPUP_TYPE::PERMISSION ? "permission" : "common"},
              {"text", popup.txtDesc ? popup.txtDesc->text() : ""},
              {"button", popup.txtBtnOK ? popup.txtBtnOK->text() : ""}});
        m_popups.push_back(std::move(seen));
    }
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
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
        endLine();
        return;
    }
    // Checked before parsing: the parser's own errors are no words for a user, and it recurses.
    std::string refusal;
    if (!engine::isUtf8(line))
        refusal = "the line is not UTF-8 text";
    else if (nestsTooDeep(line))
        refusal = "the line nests deeper than " + std::to_string(kMaxDepth) + " levels";
    json command;
    if (refusal.empty()) {
        command = json::parse(line, nullptr, false);
        if (command.is_discarded() || !command.is_object())
            refusal = "not a JSON object: " + line;
    }
    if (!refusal.empty()) {
        emit({{"ev", "error"}, {"message", refusal}});
        endLine();
        return;
    }
    begin(command);
}

void ControlProtocol::startLine(const std::string& line, LineEnd end)
{
    beginLine(line, [this, end = std::move(end)](bool goOn) {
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
    emit({{"ev", "done"},
          {"do", m_given},
          {"frame", rt ? rt->time().frameCount : 0},
          {"time", rt ? rt->time().time : 0.0}});
    m_sinceDone.clear();
    endLine();
}

void ControlProtocol::driveToEnd()
{
    while (m_lineActive) {
        if (!m_frame)
            throw std::logic_error("this host runs its own frames: drive it with runFrame");
        double deadline = m_wait == Wait::Until ? m_deadline : realNow() + 10;
        runFrame([&] { m_frame(deadline); });
    }
}

bool ControlProtocol::handleLine(const std::string& line)
{
    bool goOn = true;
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
    while (!status && std::getline(in, line)) {
        startLine(line, [&status](std::optional<int> s) { status = s; });
        driveToEnd();
    }
    return status.value_or(0);
}

void ControlProtocol::begin(const json& c)
{
    if (!c.is_object()) {
        emit({{"ev", "error"}, {"message", "not a JSON object: " + c.dump()}});
        endLine();
        return;
    }
    // A "do" that is no text still gets its error and its "done", with the value as given.
    m_given = c.value("do", json(""));
    std::string what = m_given.is_string() ? m_given.get<std::string>() : "";
    try {
        if (!m_given.is_string())
            throw std::invalid_argument("\"do\" must be a text");
        if (what == "frames")
            waitFrames(long(numberField(c, "n", 0, kMaxFrames, true, "a whole number of frames from 0 to 2147483647")));
        else if (what == "seconds")
            waitFrames(std::lround(numberField(c, "s", 0, kMaxFrames * m_frameSeconds, false,
                                               "a number of seconds from 0 to 35791394") / m_frameSeconds));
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
                waitFrames(1);
            }
        } else if (what == "pause" || what == "resume") {
            if (m_core.running()) {
                m_core.runtime()->setPaused(what == "pause");
                pollPopups();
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
        else if (what == "prefs")
            emit(prefsReport());
        else if (what == "pref")
            commandPref(c);
        else if (what == "state")
            emit(stateReport());
        else if (what == "ui")
            emit(uiReport());
        else if (what == "restart") {
            endProcess();
            startProcess();
        } else if (what == "exit")
            m_goOn = false;
        else
            throw std::invalid_argument("unknown command \"" + what + "\"");
    } catch (const std::exception& e) {
        commandFailed(e);
    }
    if (m_wait == Wait::Nothing)
        endCommand();
}

void ControlProtocol::commandPage(const json& c, bool load)
{
    std::string url = textField(c, "url");
    const PageDriver& driver = m_core.parts().pages;
    const auto& drive = load ? driver.navigate : driver.moveMainFrame;
    auto views = sdk::webViews();
    bool driven = false;
    // The newest live view is the one in front.
    for (auto it = views.rbegin(); it != views.rend() && !driven; ++it)
        if (!(*it)->isDestroyed())
            driven = drive && drive(**it, url);
    if (!driven)
        throw std::runtime_error("no web view shows a page");
    pollPopups();
}

void ControlProtocol::commandPopup(const json& c)
{
    std::string button = textField(c, "button");
    auto* manager = m_core.runtime() ? m_core.runtime()->findFirst<vantrel::PopupManager>() : nullptr;
    vantrel::PopupCommon* top = manager ? manager->topPopup() : nullptr;
    if (!top || !top->IsActive())
        throw std::runtime_error("no popup is shown");
    engine::Button* target = button == "ok" ? top->btnOK : button == "cancel" ? top->btnCancel : nullptr;
    if (button != "ok" && button != "cancel")
        throw std::invalid_argument("popup button takes ok or cancel");
    if (!target)
        throw std::runtime_error("the popup has no " + button + " button");
    target->click();
    pollPopups();
}

void ControlProtocol::commandClick(const json& c)
{
    std::string name = textField(c, "object");
    engine::Object* object = m_core.runtime() ? m_core.runtime()->find(name) : nullptr;
    auto* button = object ? object->getComponent<engine::Button>() : nullptr;
    if (!button)
        throw std::runtime_error("no shown button named " + name);
    if (!button->click())
        throw std::runtime_error("button " + name + " is not interactable");
    pollPopups();
}

void ControlProtocol::commandSdk(const json& c)
{
    std::string name = textField(c, "sdk");
    std::string event = textField(c, "event");
    sdk::Sandbox* sandbox = sdk::findSandbox(name);
    if (!sandbox)
        throw std::runtime_error("no sandbox named " + name);
    if (!sandbox->inject(event, without(c, {"do", "sdk", "event"})))
        throw std::invalid_argument(name + " does not take the event " + event + " with these fields");
    pollPopups();
}

void ControlProtocol::commandPref(const json& c)
{
    std::string key = textField(c, "key");
    engine::PrefStore& store = engine::prefs();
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

json ControlProtocol::prefsReport()
{
    json entries = json::object();
    for (auto& e : engine::prefs().entries()) {
        // Tokens stay secret here too: the report says only that one is stored.
        if (e.secret)
            entries[e.key] = {{"secret", true}, {"length", e.text.size()}};
        else if (e.isInt)
            entries[e.key] = e.number;
        else
            entries[e.key] = e.text;
    }
    return {{"ev", "prefs"}, {"entries", entries}};
}

json ControlProtocol::stateReport()
{
    // Asking the push component for its ids is no call of the app's.
    m_reporting = true;
    json report = vantrel::appStateSnapshot(m_core.runtime());
    m_reporting = false;
    report["ev"] = "state";
    return report;
}

json ControlProtocol::uiReport()
{
    json objects = json::array();
    if (!m_core.process())
        return {{"ev", "ui"}, {"objects", objects}};
    std::function<void(engine::Object&)> walk = [&](engine::Object& o) {
        if (!o.activeInHierarchy())
            return;
        json entry = {{"name", o.name()}};
        if (auto* text = o.getComponent<engine::Text>()) {
            entry["kind"] = "text";
            entry["text"] = text->text();
        } else if (o.getComponent<engine::Button>()) {
            entry["kind"] = "button";
        } else if (o.getComponent<engine::Image>()) {
            entry["kind"] = "image";
        }
        if (auto* graphic = o.getComponent<engine::Graphic>())
            entry["alpha"] = graphic->color().a * graphic->inheritedAlpha();
        if (entry.contains("kind"))
            objects.push_back(entry);
        for (auto& child : o.children())
            walk(*child);
    };
    for (auto& root : m_core.runtime()->roots())
        walk(*root);
    return {{"ev", "ui"}, {"objects", objects}};
}

} // namespace host
