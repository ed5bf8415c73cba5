#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace desktop {

struct DesktopWebViewSettings;

// What the app's first web view would start only when it comes, started before it: the web
// context with its network process, and a web process with our extension, on the game host's
// site, which fetches the page library once. The first view made with these settings takes that
// process (it is made as a view related to the prepared one); the prepared view goes once that
// view's first load has ended. Nothing of it reaches the app: it makes no view of the app's,
// runs no page of the app's and sends nothing to the bridge.
class WebViewPrewarm {
public:
    // Of views with these folders; nothing starts before start().
    explicit WebViewPrewarm(const DesktopWebViewSettings& settings);
    ~WebViewPrewarm();
    WebViewPrewarm(const WebViewPrewarm&) = delete;
    WebViewPrewarm& operator=(const WebViewPrewarm&) = delete;

    // site: the game host's address ("http://127.0.0.1:8080"). Once; not after the first view.
    void start(const std::string& site);
    // The view the first view is made related to; nullptr before start() and after the first call.
    WebKitWebView* relatedView();
    // The first view was made: the prepared view stays until its first load ends.
    void adopted(WebKitWebView* view);

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer);
    static void onAdopterGone(gpointer, GObject*);
    void release();

    std::filesystem::path m_extensionDir;
    std::filesystem::path m_dataDir;
    WebKitWebView* m_spare = nullptr;
    WebKitWebView* m_adopter = nullptr; // not held: a weak reference tells when it goes
    bool m_taken = false;
};

} // namespace desktop
