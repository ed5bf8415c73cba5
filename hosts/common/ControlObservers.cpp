/*
 * Turns what happens in the app process, its outside components, HTTP and the web views into
 * protocol events for the callback given at construction. The constructor installs handlers in the
 * core and in the process-wide observer slots, and the destructor takes them out again. Most
 * events are built as objects and pass through emit(), while eval and message events are written
 * as text through emitLine(). Popups are only queued when shown; reportPopups() has to be called
 * for them to become events.
 */
#include "hosts/common/ControlObservers.hpp"

#include "engine/Runtime.hpp"
#include "engine/http/Http.hpp"
#include "hosts/common/HostCore.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <utility>

using nlohmann::json;

namespace host {

ControlObservers::ControlObservers(HostCore& core, Emit emitTo)
    : m_core(core)
    , m_emit(std::move(emitTo))
{
    // Handles to an earlier process's popups are dropped before the new runtime's scenes are
    // subscribed to, so that no old popup is reported as closed in the new process.
    m_core.onProcessMade = [this](vantrel::AppProcess& process) {
        forgetPopups();
        process.runtime().sceneLoaded.subscribe(
            [this](const std::string& name) { emit({{"ev", "scene"}, {"name", name}}); });
    };
    // What the host itself does with these goes on after the event.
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
    observeComponents();
    observeWebViews();
    vantrel::setShownPopupObserver([this](vantrel::ShownPopup popup, vantrel::PopupKind kind) {
        m_shown.push_back({std::move(popup), kind});
    });
}

ControlObservers::~ControlObservers()
{
    // The installed handlers capture this, so none may stay behind once the object is gone.
    // Emptying onProcessMade also drops a handler that was wrapped around this one later, as
    // ControlProtocol does.
    sdk::setCallObserver({});
    sdk::setWebViewObserver({});
    engine::setHttpObserver({});
    vantrel::setShownPopupObserver({});
    m_core.onProcessMade = {};
    m_core.onQuit = std::move(m_hostQuit);
    m_core.onOpenUrl = std::move(m_hostOpenUrl);
}

void ControlObservers::observeComponents()
{
    sdk::setCallObserver([this](const std::string& name, const std::string& call, const json& args) {
        if (m_hostAsking)
            return; // the host's own questions, not the app's calls
        json event = {{"ev", "sdk"}, {"sdk", name}, {"call", call}};
        // The arguments land at the top level beside ev, sdk and call, with one key renamed:
        // {"parameters": {"a": 1}} becomes "params": {"a": 1}.
        for (auto& [k, v] : args.items())
            event[k == "parameters" ? "params" : k] = v;
        emit(std::move(event));
        // These two calls give a second event after the sdk one, with an empty message when the
        // call carried none.
        if (name == "firebase" && (call == "recordNonFatal" || call == "reportUncaughtError"))
            emit({{"ev", "nonfatal"}, {"message", args.value("message", "")}});
    });
    engine::setHttpObserver({
        [this](const std::string& method, const std::string& url) {
            emit({{"ev", "http"}, {"method", method}, {"url", url}});
        },
        [this](const std::string& url, const engine::HttpResponse& response) {
            json event = {{"ev", "http_done"}, {"url", url}, {"status", response.status}};
            // The field is left out when there is no error text, so a reader can test for its
            // presence.
            if (!response.error.empty())
                event["error"] = response.error;
            emit(std::move(event));
        },
    });
}

void ControlObservers::observeWebViews()
{
    sdk::WebViewObserver observer;
    observer.onOperation = [this](int id, const std::string& op, const json& fields) {
        json event = {{"ev", "webview"}, {"op", op}, {"id", id}};
        for (auto& [k, v] : fields.items())
            event[k] = v;
        emit(std::move(event));
    };
    // The frequent two are written straight into their lines, as their objects' dumps read.
    observer.onEval = [this](int id, const std::string& js) {
        emitLine(
            "eval",
            [&](std::string& line) {
                // The keys stand in sorted order because json sorts an object's keys, and a new
                // field has to go in at its sorted place for the line to equal the dump. Id 3 with
                // the script a"b gives {"ev":"eval","id":3,"js":"a\"b"}.
                line += R"({"ev":"eval","id":)";
                appendJsonNumber(line, id);
                line += R"(,"js":)";
                bool ok = appendJsonText(line, js);
                line += '}';
                return ok;
            },
            [&] { return json{{"ev", "eval"}, {"id", id}, {"js", js}}; });
    };
    observer.onEvalDropped = [this](int id, const std::string& js, const std::string& reason) {
        emit({{"ev", "eval_dropped"}, {"id", id}, {"js", js}, {"reason", reason}});
    };
    observer.onMessage = [this](int id, const sdk::WebViewMessage& m) {
        emitLine(
            "message",
            [&](std::string& line) {
                // The arguments come in key order, as an object keeps its keys.
                bool ok = true;
                line += R"({"args":{)";
                for (const auto& [k, v] : m.args) {
                    // The line ends in a brace only before the first pair, since each value
                    // written ends in a quote.
                    if (line.back() != '{')
                        line += ',';
                    ok &= appendJsonText(line, k);
                    line += ':';
                    ok &= appendJsonText(line, v);
                }
                line += R"(},"ev":"message","id":)";
                appendJsonNumber(line, id);
                line += R"(,"path":)";
                ok &= appendJsonText(line, m.path);
                line += R"(,"scheme":)";
                ok &= appendJsonText(line, m.scheme);
                line += '}';
                return ok;
            },
            [&] {
                json args = json::object();
                for (auto& [k, v] : m.args)
                    args[k] = v;
                return json{{"ev", "message"}, {"id", id}, {"scheme", m.scheme}, {"path", m.path}, {"args", args}};
            });
    };
    observer.onMessageDropped = [this](int id, const std::string& url, const std::string& reason) {
        emit({{"ev", "message_dropped"}, {"id", id}, {"url", url}, {"reason", reason}});
    };
    observer.onMessageIgnored = [this](int id, const std::string& scheme, const std::string& path,
                                       const std::string& why) {
        emit({{"ev", "ignored"}, {"id", id}, {"scheme", scheme}, {"path", path}, {"why", why}});
    };
    observer.onPageFinished = [this](int id, int status, const std::string& url) {
        emit({{"ev", "page_finished"}, {"id", id}, {"status", status}, {"url", url}});
    };
    observer.onPageError = [this](int id, int code, const std::string& message) {
        emit({{"ev", "page_error"}, {"id", id}, {"code", code}, {"message", message}});
    };
    sdk::setWebViewObserver(std::move(observer));
}

void ControlObservers::emit(json event)
{
    m_emit(ControlEvent(std::move(event)));
}

template<typename Write, typename Object>
void ControlObservers::emitLine(std::string_view name, Write&& write, Object&& object)
{
    std::string own;
    std::string& line = m_lineInUse ? own : m_line;
    // The outermost call gets false here and frees m_line when it leaves. A call nested in its
    // sink gets true, writes into own, and leaves m_line marked as taken, because the outer event
    // still views it.
    bool outer = std::exchange(m_lineInUse, true);
    line.clear();
    bool ok = write(line);
    try {
        if (ok)
            m_emit(ControlEvent::ofLine(name, line));
        else
            emit(object());
    } catch (...) {
        // The flag is put back when the sink throws too; otherwise m_line would count as taken
        // from then on, and later events would each allocate a string of their own.
        m_lineInUse = outer;
        throw;
    }
    m_lineInUse = outer;
}

void ControlObservers::reportPopups()
{
    if (!m_core.process())
        return;
    for (auto it = m_popups.begin(); it != m_popups.end();) {
        if (it->popup.closed()) {
            emit({{"ev", "popup_closed"}});
            it = m_popups.erase(it);
        } else {
            ++it;
        }
    }
    // A popup shown and gone again between two reports was never on screen to read.
    auto shown = std::move(m_shown);
    // The list is taken out whole, so that a popup shown while these events go out is queued for
    // the next report and cannot grow the vector being walked.
    m_shown.clear();
    for (Seen& seen : shown) {
        if (seen.popup.closed())
            continue;
        emit({{"ev", "popup"},
                {"type", seen.kind == vantrel::PopupKind::Permission ? "permission" : "common"},
                {"text", seen.popup.text()},
                {"button", seen.popup.buttonText()}});
        // Moved only after its event is written. From here on the next reports watch the popup for
        // its closing.
        m_popups.push_back(std::move(seen));
    }
}

void ControlObservers::forgetPopups()
{
    m_popups.clear();
    m_shown.clear();
}

std::optional<std::string> ControlObservers::openPopupText() const
{
    // Looks at the last entry alone: once that popup has closed, the answer is nothing until a
    // report erases it, even if an older one is still up.
    if (m_popups.empty() || m_popups.back().popup.closed())
        return std::nullopt;
    return m_popups.back().popup.text();
}

void ControlObservers::withoutCalls(const std::function<void()>& ask)
{
    // Reset on both ways out, since a flag left set would silence the sdk and nonfatal events that
    // follow. It does not count, so a nested call would end the silence of the outer one.
    m_hostAsking = true;
    try {
        ask();
    } catch (...) {
        m_hostAsking = false;
        throw;
    }
    m_hostAsking = false;
}

} // namespace host
