#pragma once

#include "engine/Application.hpp"
#include "engine/Signal.hpp"
#include "engine/ui/Color.hpp"
#include "sdk/webview/Origin.hpp"
#include "sdk/webview/WebViewMessage.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

enum class Fade { No, Yes };
// The screen edge a view slides in from; None shows it in place.
enum class Edge { None, Top, Left, Bottom, Right };
enum class WebViewLogLevel { Verbose, Debug, Info, Critical, Off };

std::string fadeName(Fade fade);           // "no", "yes"
std::string edgeName(Edge edge);           // "none", "top", ...
std::string logLevelName(WebViewLogLevel level); // "verbose", ..., "off"

// The codes a loading error comes with.
enum class WebViewError : int {
    Unknown = -1,
    TimedOut = -1001,
    UnsupportedUrl = -1002,
    CannotConnect = -1004,
    ConnectionLost = -1005,
};

// What a loading error knows besides its code and text.
struct WebViewErrorPayload {
    std::string url; // the address that failed
};

// An embedded web view showing one page, as the scenes use it. Everything is called and
// answered on the main thread; events are raised later, never inside the call that caused
// them. A destroyed view drops every call and raises nothing more.
//
// Bridge security: a navigation to a registered scheme becomes a message only while the main
// frame shows a page of a trusted origin (setTrustedOrigins), and a script is evaluated only
// in such a page. Otherwise both are dropped, as an unregistered scheme and a destroyed view
// are. (The page sender used to go unchecked; a page of any origin could then read what the
// bridge hands out, such as stored login tokens and receipts.)
class WebView {
public:
    // Handlers run in subscription order. One that throws ends the message for the handlers
    // after it; the error is caught once, at the dispatch, and handed to the non-fatal hook
    // (setWebViewNonFatalHandler). The next message is delivered as usual.
    using MessageEvent = engine::Signal<WebView&, const WebViewMessage&>;
    using PageFinishedEvent = engine::Signal<WebView&, int /*statusCode*/, const std::string& /*url*/>;
    using LoadingErrorEvent = engine::Signal<WebView&, int /*code*/, const std::string& /*message*/,
                                             const WebViewErrorPayload&>;
    using ProcessEndedEvent = engine::Signal<WebView&>;

    virtual ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // A number unique in this process, for hosts and the simulator to tell views apart.
    int id() const { return m_id; }

    // Loads an address in the main frame. Characters that may not stand in an address
    // (spaces, quotes, bytes above 127, ...) are percent-encoded first; everything else,
    // "%", "+", "/" and "=" included, goes as given. The outcome comes as pageFinished with
    // the HTTP status, whatever it is, or loadingErrorReceived when no page arrived.
    void load(const std::string& url);
    void reload();
    void cleanCache();
    // Runs a script in the page; nothing waits for it and its result is dropped. Dropped too
    // outside a trusted page (see above). Taken by value: a reply built for the page moves
    // all the way in.
    void evaluateJavaScript(std::string script);
    // Navigations to this scheme become messages instead of loads. Schemes compare without case.
    void addUrlScheme(const std::string& scheme);
    bool hasUrlScheme(std::string_view scheme) const;

    // Shows the view with a transition over duration seconds; completion runs once it ends,
    // on a later frame, unless the view has been destroyed by then.
    void show(Fade fade, Edge edge, double duration, std::function<void()> completion = {});
    bool isShown() const { return m_shown; }
    // The view's rectangle in screen pixels, from the top-left corner.
    void setFrame(const engine::Rect& frame);
    const engine::Rect& frame() const { return m_frame; }
    // Applies the rectangle last set again, without changing it.
    void updateFrame();
    void setBackgroundColor(const engine::Color& color);
    const engine::Color& backgroundColor() const { return m_backgroundColor; }
    void setUserAgent(const std::string& userAgent);
    const std::string& userAgent() const { return m_userAgent; }
    void setVerticalScrollBarEnabled(bool enabled);
    void setHorizontalScrollBarEnabled(bool enabled);
    bool verticalScrollBarEnabled() const { return m_verticalScrollBar; }
    bool horizontalScrollBarEnabled() const { return m_horizontalScrollBar; }
    // Whether the platform's back button navigates back inside the page.
    void setBackButtonEnabled(bool enabled);
    bool backButtonEnabled() const { return m_backButton; }
    // Follows the owning object: a disabled view is not displayed, but its page goes on
    // loading and sending messages.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled && !m_destroyed; }
    // Drawn on screen now: shown, enabled and alive.
    bool isDisplayed() const { return m_shown && isEnabled(); }

    // Ends the page for good. Handlers stay attached to the message being delivered, if any,
    // but nothing is raised afterwards. The object itself lives on until its owner drops it.
    void destroy();
    bool isDestroyed() const { return m_destroyed; }

    // The address of the page in the main frame; "" before the first page or after a failed load.
    const std::string& url() const { return m_url; }
    // The main frame shows a page of a trusted origin.
    bool onTrustedPage() const;

    MessageEvent messageReceived;
    PageFinishedEvent pageFinished;
    LoadingErrorEvent loadingErrorReceived;
    // The page's process ended (it crashed or the system took it): the page is gone, nothing
    // of it is trusted any more, and the view shows nothing until the next load.
    ProcessEndedEvent processEnded;

    // Settings of every web view of the process; views created later take them too.
    static void setAllowAutoPlay(bool allow);
    static void setAllowInlinePlay(bool allow);
    static void setWebContentsDebuggingEnabled(bool enabled);
    static void setLogLevel(WebViewLogLevel level);
    static bool allowAutoPlay();
    static bool allowInlinePlay();
    static bool webContentsDebuggingEnabled();
    static WebViewLogLevel logLevel();

protected:
    WebView();

    // For implementations. A page navigation: true when its scheme is registered, in which
    // case it has been handled here (delivered as a message or dropped) and must not load;
    // false when the page should load it as usual.
    bool interceptNavigation(std::string_view url);
    // The same, for a navigation of a frame at senderUrl: besides the main frame, that frame
    // must be on a trusted origin too ("" when it is not known: dropped).
    bool interceptNavigation(std::string_view url, std::string_view senderUrl);
    // A redirect of a load (the server's answer, not the page's own navigation) to url: true
    // when its scheme is registered, in which case it is dropped, never a message, and the
    // load must stop there; false when the redirect may be followed as usual.
    bool interceptRedirect(std::string_view url);
    // The second way in for a message: a text the page handed to a script message handler,
    // an address as a navigation would carry. It goes through the same parsing, origin gate
    // and handlers; senderUrl, the address of the frame that sent it, must be trusted too.
    // A text whose scheme is not registered is dropped: there is nothing to load.
    void receiveScriptMessage(std::string_view body, std::string_view senderUrl);
    // The page's process ended; raises processEnded. Dropped once destroyed.
    void notifyProcessEnded();
    // The main frame now shows this address (a load committed, or the page moved itself).
    void setMainFrameUrl(std::string url);
    // A load ended. Dropped once destroyed.
    void notifyPageFinished(int statusCode, const std::string& url);
    void notifyLoadingError(int code, const std::string& message, const WebViewErrorPayload& payload);

    virtual void loadImpl(const std::string& url) = 0;
    virtual void reloadImpl() = 0;
    virtual void cleanCacheImpl() = 0;
    virtual void evaluateJavaScriptImpl(std::string script) = 0;
    // Calls done once the transition has ended, on a later frame; never once destroyed.
    virtual void showImpl(Fade fade, Edge edge, double duration, std::function<void()> done) = 0;
    virtual void destroyImpl() = 0;
    // Appearance: the values are kept here as well, so an implementation that draws nothing
    // need not override these.
    virtual void applyFrameImpl(const engine::Rect& frame) { (void)frame; }
    virtual void setBackgroundColorImpl(const engine::Color& color) { (void)color; }
    virtual void setUserAgentImpl(const std::string& userAgent) { (void)userAgent; }
    virtual void setScrollBarsImpl(bool vertical, bool horizontal) { (void)vertical, (void)horizontal; }
    virtual void setBackButtonEnabledImpl(bool enabled) { (void)enabled; }
    virtual void displayChangedImpl(bool displayed) { (void)displayed; }

private:
    void deliver(const WebViewMessage& message);
    // The message of a bridge address, through the origin gate (of the page, and of the
    // sending frame at senderUrl); reason of a drop otherwise.
    void deliverOrDrop(std::string_view url, bool senderTrusted, std::string_view senderUrl);
    // Reported with the reason code and, as ignored, with why in words.
    void dropMessage(std::string_view url, const char* reason, const std::string& why);
    void reportNonFatal(const std::string& what) const;
    // Runs raise; an error of it becomes a non-fatal record, and comes back as the reason it
    // gives for its message.
    template<typename F>
    std::optional<std::string> guarded(F&& raise) const;
    void displayMayHaveChanged(bool wasDisplayed);

    int m_id;
    std::vector<std::string> m_schemes; // lower case
    std::string m_url;
    std::optional<Origin> m_origin; // of m_url
    // Whether m_origin is trusted, as of that revision of the trusted origins (0: not known).
    mutable std::uint64_t m_trustRevision = 0;
    mutable bool m_trusted = false;
    engine::Rect m_frame;
    engine::Color m_backgroundColor = engine::Color::white();
    std::string m_userAgent;
    bool m_verticalScrollBar = true;
    bool m_horizontalScrollBar = true;
    bool m_backButton = true;
    bool m_enabled = true;
    bool m_shown = false;
    bool m_destroyed = false;
    bool m_trustedDelivery = false; // a message from the trusted page is being handled
    // Parsed into again for each message, so that its storage is reused; one delivered while
    // it is in use (from a handler) gets a message of its own.
    WebViewMessage m_message;
    bool m_messageInUse = false;
};

} // namespace sdk
