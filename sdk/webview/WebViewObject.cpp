#include "sdk/webview/WebViewObject.hpp"

#include "engine/Object.hpp"
#include "sdk/webview/WebViewWiring.hpp"

namespace sdk {

WebViewObject::WebViewObject()
    : m_view(createWebView())
{
    // Enabled only once the engine enables this component on an active object.
    m_view->setEnabled(false);
}

WebViewObject::~WebViewObject() = default;

void WebViewObject::close()
{
    m_view->destroy();
    object().destroy();
}

void WebViewObject::onEnable()
{
    m_view->setEnabled(true);
}

void WebViewObject::onDisable()
{
    m_view->setEnabled(false);
}

void WebViewObject::onDestroy()
{
    m_view->destroy();
}

} // namespace sdk
