#include "hosts/desktop/webview/WebViewPrewarm.hpp"

#include "hosts/desktop/webview/DesktopWebView.hpp"

namespace desktop {

WebViewPrewarm::WebViewPrewarm(const DesktopWebViewSettings& settings)
    : m_extensionDir(settings.extensionDir)
    , m_dataDir(settings.dataDir)
{
}

void WebViewPrewarm::start(const std::string& site)
{
    if (m_spare || m_taken)
        return;
    DesktopWebViewSettings folders;
    folders.extensionDir = m_extensionDir;
    folders.dataDir = m_dataDir;
    m_spare = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContextFor(folders), nullptr));
    g_object_ref_sink(m_spare);
    // On the game host's origin, so the game page's load stays in this process. The library is
    // fetched, not run: it would speak to a view that listens to nobody.
    std::string base = site.empty() || site.back() != '/' ? site + "/" : site;
    webkit_web_view_load_html(m_spare, "<!doctype html><script>fetch('/vantrel-bridge.js').catch(() => {});</script>",
                              base.c_str());
}

WebViewPrewarm::~WebViewPrewarm()
{
    release();
}

WebKitWebView* WebViewPrewarm::relatedView()
{
    // A first view that comes before start() leaves nothing to start after it.
    if (m_taken)
        return nullptr;
    m_taken = true;
    return m_spare;
}

void WebViewPrewarm::adopted(WebKitWebView* view)
{
    if (!m_spare || m_adopter)
        return;
    m_adopter = view;
    g_object_weak_ref(G_OBJECT(view), onAdopterGone, this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
}

void WebViewPrewarm::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<WebViewPrewarm*>(self)->release();
}

gboolean WebViewPrewarm::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer self)
{
    static_cast<WebViewPrewarm*>(self)->release();
    return FALSE;
}

void WebViewPrewarm::onAdopterGone(gpointer self, GObject*)
{
    auto* prewarm = static_cast<WebViewPrewarm*>(self);
    prewarm->m_adopter = nullptr; // gone: nothing to disconnect
    prewarm->release();
}

void WebViewPrewarm::release()
{
    if (m_adopter) {
        g_signal_handlers_disconnect_by_data(m_adopter, this);
        g_object_weak_unref(G_OBJECT(m_adopter), onAdopterGone, this);
        m_adopter = nullptr;
    }
    if (m_spare) {
        webkit_web_view_stop_loading(m_spare);
        g_clear_object(&m_spare);
    }
    m_taken = true;
}

} // namespace desktop
