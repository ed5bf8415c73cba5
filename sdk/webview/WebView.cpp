/*
 * Holds what all web views share, leaving the platform's part to the Impl methods. A call on a
 * view does nothing once it is destroyed; otherwise it keeps its state, reports the operation and
 * passes it on. In the other direction, an address with a registered scheme is a message: it goes
 * through deliverOrDrop(), which checks the page and the sending frame, and ends in deliver() or
 * dropMessage(). setMainFrameUrl() must be told of every move of the main frame, as trust is
 * judged by that address. Handlers run inside guarded(), so their exceptions do not reach the
 * platform's code.
 */
#include "sdk/webview/WebView.hpp"

#include "sdk/webview/WebViewWiring.hpp"
#include "sdk/webview/WebViewWiringState.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sdk {

namespace {

using detail::live;
using detail::observer;
using detail::reportOp;
using detail::settings;
using detail::wiring;

nlohmann::json rectJson(const engine::Rect& r)
{
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

char asciiLower(char c)
{
    // Works without the locale; bytes outside "A" to "Z" pass unchanged.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// b is already lower case.
bool sameScheme(std::string_view a, std::string_view lowered)
{
    if (a.size() != lowered.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != lowered[i])
            return false;
    return true;
}

// What a browser's address bar would encode before a load; "%" stays, so encoded text is kept.
bool needsEncoding(unsigned char c)
{
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`'
        || c == '{' || c == '|' || c == '}';
}

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 character such as C3 A9
// becomes "%C3%A9". Text with nothing to encode is returned as it is.
std::string encodeForLoad(const std::string& url)
{
    if (std::none_of(url.begin(), url.end(), [](char c) { return needsEncoding(static_cast<unsigned char>(c)); }))
        return url;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size() + 16);
    for (char ch : url) {
        auto c = static_cast<unsigned char>(ch);
        if (needsEncoding(c)) {
            out += '%';
            // The high four bits first, then the low four: 0x7C gives "7" and "C".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

std::string fadeName(Fade fade)
{
    return fade == Fade::Yes ? "yes" : "no";
}

std::string edgeName(Edge edge)
{
    switch (edge) {
    case Edge::None: return "none";
    case Edge::Top: return "top";
    case Edge::Left: return "left";
    case Edge::Bottom: return "bottom";
    case Edge::Right: return "right";
    }
    // Reached only by a number cast to Edge that names none of its values.
    return "none";
}

std::string logLevelName(WebViewLogLevel level)
{
    switch (level) {
    case WebViewLogLevel::Verbose: return "verbose";
    case WebViewLogLevel::Debug: return "debug";
    case WebViewLogLevel::Info: return "info";
    case WebViewLogLevel::Critical: return "critical";
    case WebViewLogLevel::Off: return "off";
    }
    return "off";
}

// ---- process-wide settings ----

void WebView::setAllowAutoPlay(bool allow)
{
    // The setting belongs to the process, so the report carries 0 where a view would give its own
    // id.
    settings().allowAutoPlay = allow;
    reportOp(0, "autoplay", {{"enabled", allow}});
}

void WebView::setAllowInlinePlay(bool allow)
{
    settings().allowInlinePlay = allow;
    reportOp(0, "inline_media", {{"enabled", allow}});
}

void WebView::setWebContentsDebuggingEnabled(bool enabled)
{
    settings().contentDebugging = enabled;
    reportOp(0, "content_debugging", {{"enabled", enabled}});
}

void WebView::setLogLevel(WebViewLogLevel level)
{
    settings().logLevel = level;
    reportOp(0, "log_level", {{"level", logLevelName(level)}});
}

bool WebView::allowAutoPlay()
{
    return settings().allowAutoPlay;
}

bool WebView::allowInlinePlay()
{
    return settings().allowInlinePlay;
}

bool WebView::webContentsDebuggingEnabled()
{
    return settings().contentDebugging;
}

WebViewLogLevel WebView::logLevel()
{
    return settings().logLevel;
}

// ---- one view ----

WebView::WebView()
    : m_id(settings().nextId++)
{
    // Other code reaches the views through this list of bare pointers, so the entry must go when
    // the object does.
    live().push_back(this);
}

WebView::~WebView()
{
    // destroy() leaves the entry in the list; only the end of the object removes it.
    std::erase(live(), this);
}

void WebView::load(const std::string& url)
{
    if (m_destroyed)
        return;
    reportOp(m_id, "load", {{"url", url}});
    // The report above has the address as the caller wrote it, the view gets the encoded one.
    loadImpl(encodeForLoad(url));
}

void WebView::reload()
{
    if (m_destroyed)
        return;
    reportOp(m_id, "reload");
    reloadImpl();
}

void WebView::cleanCache()
{
    if (m_destroyed)
        return;
    reportOp(m_id, "clean_cache");
    cleanCacheImpl();
}

void WebView::evaluateJavaScript(std::string script)
{
    // A reply sent while its message is being handled goes to the page that was just
    // checked, unless that page has moved since.
    bool trusted = m_trustedDelivery || onTrustedPage();
    // A destroyed view is named as the reason even when its page is untrusted as well.
    const char* dropped = m_destroyed ? kDroppedDestroyed : !trusted ? kDroppedUntrustedOrigin : nullptr;
    if (dropped) {
        if (observer().onEvalDropped)
            observer().onEvalDropped(m_id, script, dropped);
        return;
    }
    // The observer goes first, because the script is moved away in the call below.
    if (observer().onEval)
        observer().onEval(m_id, script);
    evaluateJavaScriptImpl(std::move(script));
}

void WebView::addUrlScheme(const std::string& scheme)
{
    if (m_destroyed)
        return;
    reportOp(m_id, "add_scheme", {{"scheme", scheme}});
    // Kept in lower case, as sameScheme() expects, and only once: adding "App" and then "APP"
    // leaves a single "app". The report is made both times.
    if (!hasUrlScheme(scheme)) {
        std::string lowered = scheme;
        for (char& c : lowered)
            c = asciiLower(c);
        m_schemes.push_back(std::move(lowered));
    }
}

bool WebView::hasUrlScheme(std::string_view scheme) const
{
    // urlScheme() gives "" for an address without a scheme. It must match nothing, even if ""
    // itself was registered.
    if (scheme.empty())
        return false;
    for (const std::string& s : m_schemes)
        if (sameScheme(scheme, s))
            return true;
    return false;
}

void WebView::show(Fade fade, Edge edge, double duration, std::function<void()> completion)
{
    if (m_destroyed)
        return;
    reportOp(m_id, "show", {{"fade", fadeName(fade)}, {"edge", edgeName(edge)}, {"duration", duration}});
    // Taken before m_shown changes, so that a second show() of a displayed view causes no second
    // displayChangedImpl().
    bool was = isDisplayed();
    m_shown = true;
    displayMayHaveChanged(was);
    // A negative duration counts as 0. The callback holds a bare this, so an implementation must
    // not run it after the view object is gone; after destroy() alone it may, and the completion
    // is then skipped.
    showImpl(fade, edge, std::max(0.0, duration), [this, completion = std::move(completion)] {
        if (m_destroyed || !completion)
            return;
        guarded([&] { completion(); });
    });
}

void WebView::setFrame(const engine::Rect& frame)
{
    if (m_destroyed)
        return;
    // Remembered so that updateFrame() can apply it again without being given a rectangle.
    m_frame = frame;
    reportOp(m_id, "frame", {{"rect", rectJson(frame)}});
    applyFrameImpl(m_frame);
}

void WebView::updateFrame()
{
    if (m_destroyed)
        return;
    reportOp(m_id, "update_frame", {{"rect", rectJson(m_frame)}});
    applyFrameImpl(m_frame);
}

void WebView::setBackgroundColor(const engine::Color& color)
{
    if (m_destroyed)
        return;
    m_backgroundColor = color;
    reportOp(m_id, "background_color", {{"color", {color.r, color.g, color.b, color.a}}});
    setBackgroundColorImpl(color);
}

void WebView::setUserAgent(const std::string& userAgent)
{
    if (m_destroyed)
        return;
    m_userAgent = userAgent;
    reportOp(m_id, "user_agent", {{"user_agent", userAgent}});
    setUserAgentImpl(userAgent);
}

void WebView::setVerticalScrollBarEnabled(bool enabled)
{
    if (m_destroyed)
        return;
    m_verticalScrollBar = enabled;
    reportOp(m_id, "scroll_bars", {{"vertical", m_verticalScrollBar}, {"horizontal", m_horizontalScrollBar}});
    // The implementation takes both bars at once, so the one not being changed is passed with its
    // remembered value.
    setScrollBarsImpl(m_verticalScrollBar, m_horizontalScrollBar);
}

void WebView::setHorizontalScrollBarEnabled(bool enabled)
{
    if (m_destroyed)
        return;
    m_horizontalScrollBar = enabled;
    reportOp(m_id, "scroll_bars", {{"vertical", m_verticalScrollBar}, {"horizontal", m_horizontalScrollBar}});
    setScrollBarsImpl(m_verticalScrollBar, m_horizontalScrollBar);
}

void WebView::setBackButtonEnabled(bool enabled)
{
    if (m_destroyed)
        return;
    m_backButton = enabled;
    reportOp(m_id, "back_key", {{"enabled", enabled}});
    setBackButtonEnabledImpl(enabled);
}

void WebView::setEnabled(bool enabled)
{
    // Unlike the other setters, this one makes no report when the value is already set.
    if (m_destroyed || m_enabled == enabled)
        return;
    bool was = isDisplayed();
    m_enabled = enabled;
    reportOp(m_id, "enabled", {{"enabled", enabled}});
    displayMayHaveChanged(was);
}

// The caller reads isDisplayed() before it changes a flag and passes that value here; reading it
// afterwards would hide the change.
void WebView::displayMayHaveChanged(bool wasDisplayed)
{
    if (isDisplayed() != wasDisplayed)
        displayChangedImpl(isDisplayed());
}

void WebView::destroy()
{
    if (m_destroyed)
        return;
    bool was = isDisplayed();
    // Set before anything is called, so a call that comes back into the view from the report or an
    // Impl method returns at once, a second destroy() included.
    m_destroyed = true;
    reportOp(m_id, "destroy");
    // A displayed view is first told that it is no longer displayed, and only then taken down.
    if (was)
        displayChangedImpl(false);
    destroyImpl();
    // Releases what the handlers hold; a raise under way keeps them until it ends.
    messageReceived.clear();
    pageFinished.clear();
    loadingErrorReceived.clear();
    processEnded.clear();
}

bool WebView::onTrustedPage() const
{
    if (!m_origin)
        return false;
    // The provider is asked every time; the page's answer is kept until the origins change.
    std::uint64_t revision = detail::refreshTrustedOrigins();
    // Revision 0 means there are no origins to trust. It must return before the comparison below:
    // after a page move m_trustRevision is 0 too, and the old page's answer would be taken for the
    // new one's.
    if (revision == 0)
        return false;
    // With revision 4 kept, a second call at 4 uses the stored answer. A move resets the kept
    // number to 0, so the next call at 4 asks again for the new origin.
    if (revision != m_trustRevision) {
        m_trusted = detail::isTrustedNow(*m_origin);
        m_trustRevision = revision;
    }
    return m_trusted;
}

// True says the address was a message and is dealt with, dropped ones included; false leaves it to
// load as a page. Without a sender's address only the main page is checked.
bool WebView::interceptNavigation(std::string_view url)
{
    if (!hasUrlScheme(urlScheme(url)))
        return false;
    deliverOrDrop(url, true, {});
    return true;
}

bool WebView::interceptNavigation(std::string_view url, std::string_view senderUrl)
{
    if (!hasUrlScheme(urlScheme(url)))
        return false;
    auto sender = originOf(senderUrl);
    // The sending frame is judged by its own address, so a frame of another origin cannot speak
    // for a trusted page. A sender without an origin counts as untrusted.
    deliverOrDrop(url, sender && isTrustedOrigin(*sender), senderUrl);
    return true;
}

bool WebView::interceptRedirect(std::string_view url)
{
    if (!hasUrlScheme(urlScheme(url)))
        return false;
    // Any server the page loads from may answer with a redirect, so one to the bridge is no
    // command of the page's.
    if (m_destroyed)
        dropMessage(url, kDroppedDestroyed, "web view destroyed");
    else
        dropMessage(url, kDroppedRedirect, "redirect of a load, not a message of the page");
    // True although nothing was delivered: the address is claimed by the bridge and is not a page
    // to load.
    return true;
}

void WebView::receiveScriptMessage(std::string_view body, std::string_view senderUrl)
{
    // A destroyed view skips the scheme check, so the drop is recorded with that reason in
    // deliverOrDrop().
    if (!m_destroyed && !hasUrlScheme(urlScheme(body)))
        return dropMessage(body, kDroppedUnregisteredScheme, "unregistered scheme");
    auto sender = originOf(senderUrl);
    deliverOrDrop(body, sender && isTrustedOrigin(*sender), senderUrl);
}

// The checks run from the view to the main page to the sending frame, and the first to fail gives
// the reason. The text is parsed for delivery only after all three pass.
void WebView::deliverOrDrop(std::string_view url, bool senderTrusted, std::string_view senderUrl)
{
    if (m_destroyed)
        return dropMessage(url, kDroppedDestroyed, "web view destroyed");
    if (!onTrustedPage())
        return dropMessage(url, kDroppedUntrustedOrigin, "page of another origin " + originTextOf(m_url));
    if (!senderTrusted)
        return dropMessage(url, kDroppedUntrustedOrigin, "frame of another origin " + originTextOf(senderUrl));
    // A handler of the outer message has led to another one. m_message is still being read by
    // reference up the stack, so the inner message gets an object of its own.
    if (m_messageInUse) {
        WebViewMessage nested;
        if (!parseWebViewMessage(url, nested))
            return dropMessage(url, kDroppedMalformed, "no scheme separator");
        return deliver(nested);
    }
    if (!parseWebViewMessage(url, m_message))
        return dropMessage(url, kDroppedMalformed, "no scheme separator");
    struct InUse {
        bool& flag;
        explicit InUse(bool& f)
            : flag(f)
        {
            flag = true;
        }
        // Clears the flag on every way out, an exception from an observer included; left set, it
        // would make each later message count as nested.
        ~InUse() { flag = false; }
    } inUse(m_messageInUse);
    deliver(m_message);
}

void WebView::dropMessage(std::string_view url, const char* reason, const std::string& why)
{
    if (observer().onMessageDropped)
        observer().onMessageDropped(m_id, std::string(url), reason);
    // Parsed into a local, because a drop can happen while m_message is being delivered.
    WebViewMessage message;
    if (parseWebViewMessage(url, message))
        detail::reportIgnored(m_id, message.scheme, message.path, why);
    else
        detail::reportIgnored(m_id, urlScheme(url), "", why);
}

void WebView::notifyProcessEnded()
{
    if (m_destroyed)
        return;
    // Done before the handlers run: with the address empty the view has no origin, so a script
    // they send is dropped, not evaluated in a page that is gone.
    setMainFrameUrl("");
    reportOp(m_id, "process_ended");
    guarded([&] { processEnded.emit(*this); });
}

void WebView::deliver(const WebViewMessage& message)
{
    if (observer().onMessage)
        observer().onMessage(m_id, message);
    // While this is set, evaluateJavaScript() takes the page as checked, so a handler can answer
    // without a new look at the origins.
    bool outer = std::exchange(m_trustedDelivery, true);
    // The handlers say how it went; an error of theirs ends it, with its reason.
    detail::Delivery delivery;
    // Points to a local, so the outer delivery has to be put back before returning. guarded() lets
    // no handler's exception skip that step.
    detail::Delivery* outerDelivery = std::exchange(wiring().delivery, &delivery);
    // Called while this delivery is still the current one; after the pointer is put back, the
    // reason would no longer belong to this message.
    if (std::optional<std::string> error = guarded([&] { messageReceived.emit(*this, message); }))
        ignoreMessage(std::move(*error));
    wiring().delivery = outerDelivery;
    // Not simply restored: if the page moved during a nested message, setMainFrameUrl() cleared
    // the flag, and the outer handler must not get it back. With outer true and no move it stays
    // true.
    m_trustedDelivery = outer && m_trustedDelivery;
    if (const std::string& why = delivery.outcome(); !why.empty())
        detail::reportIgnored(m_id, message.scheme, message.path, why);
}

void WebView::setMainFrameUrl(std::string url)
{
    // The same address keeps the stored trust and a delivery's standing, so repeated notices of it
    // cost nothing.
    if (url == m_url)
        return;
    m_url = std::move(url);
    m_origin = originOf(m_url);
    m_trustRevision = 0;
    // Even a move within the same origin ends this; the next script then passes through
    // onTrustedPage() and is allowed if the new address is trusted.
    m_trustedDelivery = false;
}

void WebView::notifyPageFinished(int statusCode, const std::string& url)
{
    if (m_destroyed)
        return;
    if (observer().onPageFinished)
        observer().onPageFinished(m_id, statusCode, url);
    // A handler may destroy the view while this runs; destroy() clears the event, and the raise
    // under way still ends normally.
    guarded([&] { pageFinished.emit(*this, statusCode, url); });
}

void WebView::notifyLoadingError(int code, const std::string& message, const WebViewErrorPayload& payload)
{
    if (m_destroyed)
        return;
    if (observer().onPageError)
        observer().onPageError(m_id, code, message);
    guarded([&] { loadingErrorReceived.emit(*this, code, message, payload); });
}

// The one place where a handler's error stops: it ends the raise and becomes a non-fatal
// record, and the app goes on with the next event.
template<typename F>
std::optional<std::string> WebView::guarded(F&& raise) const
{
    try {
        raise();
        // nullopt means the raise ran to its end; text is the reason it stopped. deliver() records
        // that text, the other callers need only the non-fatal report.
        return std::nullopt;
    } catch (const MessageIgnoredError& error) {
        reportNonFatal(error.what());
        return error.why();
    } catch (const std::exception& error) {
        reportNonFatal(error.what());
        return std::string("stopped by an error: ") + error.what();
    } catch (...) {
        reportNonFatal("unknown error");
        return "stopped by an unknown error";
    }
}

void WebView::reportNonFatal(const std::string& what) const
{
    auto& hook = wiring().onNonFatal;
    if (!hook)
        return;
    // This runs inside the catch blocks of guarded(), where a new exception would escape to
    // whoever raised the event.
    try {
        hook(what);
    } catch (...) {
        // The crash reporter failing must not take the page down with it.
    }
}

} // namespace sdk
