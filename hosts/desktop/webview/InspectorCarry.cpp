#include "hosts/desktop/webview/InspectorCarry.hpp"

namespace desktop {

void InspectorCarry::viewGoing(WebKitWebView* view)
{
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // Its own view is there only while it is open.
    if (!webkit_web_inspector_get_web_view(inspector)) {
        m_attached.reset();
        return;
    }
    m_attached = webkit_web_inspector_is_attached(inspector);
    // Closed before its page goes: an attached inspector lives in the view's own container.
    webkit_web_inspector_close(inspector);
}

void InspectorCarry::pageLoaded(WebKitWebView* view)
{
    if (!m_attached)
        return;
    bool attached = *m_attached;
    m_attached.reset();
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_get_web_view(inspector))
        return; // opened on this page already
    webkit_web_inspector_show(inspector);
    // WebKit lets a new page's inspector attach only once the page has changed size (it must
    // be 500 pixels wide or more): until then it opens in its own window.
    if (attached && !webkit_web_inspector_is_attached(inspector) && webkit_web_inspector_get_can_attach(inspector))
        webkit_web_inspector_attach(inspector);
    else if (!attached && webkit_web_inspector_is_attached(inspector))
        webkit_web_inspector_detach(inspector);
}

} // namespace desktop
