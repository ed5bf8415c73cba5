#pragma once

#include "engine/Component.hpp"
#include "sdk/webview/WebView.hpp"

#include <memory>

namespace sdk {

// The scene component that owns a web view: made by the process's factory when the component
// is, so it can be set up at once, and destroyed with the component. Hiding the object or
// disabling the component disables the view.
class WebViewObject : public engine::Component {
public:
    // Throws std::logic_error when no factory is installed (setWebViewFactory).
    WebViewObject();
    ~WebViewObject() override;

    // Valid for the component's whole life; a destroyed view drops every call.
    WebView& view() const { return *m_view; }

    // Destroys the view now and the component with its object at the end of the frame.
    void close();

protected:
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    std::unique_ptr<WebView> m_view;
};

} // namespace sdk
