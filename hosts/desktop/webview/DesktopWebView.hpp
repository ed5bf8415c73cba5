#pragma once

#include "hosts/desktop/webview/InspectorCarry.hpp"
#include "sdk/webview/WebView.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

class WebViewPrewarm;

// Where the views go: the host's container and its mapping from the app's screen pixels
// (engine::Rect of WebView::frame(), origin top-left) to the container's pixels.
class WebViewLayer {
public:
    virtual ~WebViewLayer() = default;
    virtual void addView(GtkWidget* view) = 0;
    virtual void placeView(GtkWidget* view, const engine::Rect& screenRect) = 0;
    virtual void removeView(GtkWidget* view) = 0;
};

// What a view tells the terminal log; each may be empty.
struct DesktopWebViewLog {
    std::function<void(const std::string& url)> loading;
    // status: an error status that came with the page, or 0 and error.
    std::function<void(const std::string& url, int status, const std::string& error)> loadFailed;
    // The page's console messages and uncaught errors, as the page's process reports them.
    std::function<void(const std::string& level, const std::string& text, const std::string& source, unsigned line)>
        console;
    // The page's process ended; why, in words ("it crashed", ...), and the page it showed.
    std::function<void(const std::string& url, const std::string& why)> processEnded;
};

struct DesktopWebViewSettings {
    bool dev = false;                   // the web inspector (developer extras) only then
    std::filesystem::path extensionDir; // "" = the built folder
    std::filesystem::path dataDir;      // website data/cache under here ("" = ephemeral)
    DesktopWebViewLog log;
    std::shared_ptr<InspectorCarry> inspector; // with dev: the inspector follows to the next view
    std::shared_ptr<WebViewPrewarm> prewarm;   // the first view takes its web process
};

// The web context of the views of these settings: one per extension and data folder.
WebKitWebContext* webContextFor(const DesktopWebViewSettings& settings);

// The web view of the desktop app: a WebKitGTK view in the host's layer. Our web process
// extension tells it which frame shows what, so the bridge's origin gate sees the frame that
// sends, not only the main frame.
class DesktopWebView final : public sdk::WebView {
public:
    DesktopWebView(WebViewLayer& layer, DesktopWebViewSettings settings);
    ~DesktopWebView() override;

    WebKitWebView* webKitView() const { return m_view; }
    // The host's own driver (the control protocol's "page" command): the main frame sends
    // url as its own script, whatever its origin, through the page library when it has one
    // and by `location.href = url` otherwise; it then goes through the gate like any other.
    void navigateFromPage(const std::string& url);
    void terminateWebProcess();
    // The back key: navigates back when the page allows it and has somewhere to go.
    bool goBack();

protected:
    void loadImpl(const std::string& url) override;
    void reloadImpl() override;
    void cleanCacheImpl() override;
    void evaluateJavaScriptImpl(std::string script) override;
    void showImpl(sdk::Fade fade, sdk::Edge edge, double duration, std::function<void()> done) override;
    void destroyImpl() override;
    void applyFrameImpl(const engine::Rect& frame) override;
    void setBackgroundColorImpl(const engine::Color& color) override;
    void setUserAgentImpl(const std::string& userAgent) override;
    void setScrollBarsImpl(bool vertical, bool horizontal) override;
    void displayChangedImpl(bool displayed) override;

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer);
    static void onUriChanged(GObject*, GParamSpec*, gpointer);
    static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static gboolean onFadeStep(gpointer);
    static gboolean onShowDone(gpointer);
    static gboolean onBlockedLoad(gpointer);

    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    bool decideNavigation(WebKitNavigationPolicyDecision* decision);
    bool decideNavigation(WebKitNavigationAction* action);
    // The frame that stands for the sender of a navigation (see the .cpp); "" when none is known.
    std::string navigationSender() const;
    void cancelTransition();
    // load_uri, or the failure WebKit does not report for a port it refuses.
    void startLoad(const std::string& url);

    WebViewLayer& m_layer;
    DesktopWebViewSettings m_settings;
    WebKitWebView* m_view = nullptr; // owned by the layer's container; we hold a reference
    WebKitUserContentManager* m_content = nullptr;
    std::vector<gulong> m_handlers;
    std::map<std::uint64_t, std::string> m_frames; // id -> address, as the extension reports
    std::uint64_t m_mainFrame = 0;
    std::string m_lastRequested;
    bool m_loadFailed = false;
    bool m_loadAsked = false;       // load() or reload() called, its load not yet started
    bool m_requestedLoad = false;   // the load under way is one of those, not yet committed
    bool m_redirectStopped = false; // this load met a redirect to the bridge
    guint m_fadeSource = 0;
    guint m_doneSource = 0;
    guint m_blockedSource = 0;
    double m_fadeStart = 0;
    double m_fadeDuration = 0;
    std::function<void()> m_done;
};

} // namespace desktop
