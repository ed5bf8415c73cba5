#pragma once

// A plain WebKitWebView with one script message handler of its own and nothing of ours behind
// it (no extension, no origin gate, no parsing): what the benchmarks set the app's view beside.
#include "support/WebViewHarness.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace benchsupport {

class BareView {
public:
    // onMessage(data) runs for each message to `handler`.
    BareView(testsupport::FixedLayer& layer, const char* handler, void (*onMessage)(void* data), void* data)
        : m_layer(layer)
        , m_handler(handler)
        , m_content(webkit_user_content_manager_new())
        // Ephemeral, so the benchmark writes nothing under the user's data folder.
        , m_context(webkit_web_context_new_ephemeral())
    {
        m_widget = GTK_WIDGET(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", m_content, nullptr));
        layer.addView(m_widget);
        layer.placeView(m_widget, {0, 0, 400, 700});
        gtk_widget_show(m_widget);
        m_onMessage = onMessage;
        m_data = data;
        std::string signal = "script-message-received::" + m_handler;
        g_signal_connect(m_content, signal.c_str(),
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
                             auto* bare = static_cast<BareView*>(self);
                             bare->m_onMessage(bare->m_data);
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler(m_content, m_handler.c_str());
        g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 ++static_cast<BareView*>(self)->finished;
                         }),
                         this);
    }
    ~BareView()
    {
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_signal_handlers_disconnect_by_data(view(), this);
        webkit_user_content_manager_unregister_script_message_handler(m_content, m_handler.c_str());
        m_layer.removeView(m_widget);
        g_object_unref(m_content);
        g_object_unref(m_context);
    }
    BareView(const BareView&) = delete;
    BareView& operator=(const BareView&) = delete;

    WebKitWebView* view() const { return WEBKIT_WEB_VIEW(m_widget); }
    int finished = 0; // loads finished

private:
    testsupport::FixedLayer& m_layer;
    std::string m_handler;
    WebKitUserContentManager* m_content;
    WebKitWebContext* m_context;
    GtkWidget* m_widget = nullptr;
    void (*m_onMessage)(void*) = nullptr;
    void* m_data = nullptr;
};

} // namespace benchsupport
