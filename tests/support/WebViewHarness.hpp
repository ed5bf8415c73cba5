#pragma once

// What the tests and the benchmark of the desktop web view share: a container for the views,
// a loopback host, the main loop run until something holds, and the page's value of a script.
#include "hosts/desktop/webview/DesktopWebView.hpp"

#include <gtk/gtk.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

// The host's container in small: views at their frame, one screen pixel to one.
class FixedLayer final : public desktop::WebViewLayer {
public:
    FixedLayer()
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 700);
        fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window), fixed);
        gtk_widget_show_all(window);
    }
    ~FixedLayer() override { gtk_widget_destroy(window); }
    void addView(GtkWidget* view) override { gtk_fixed_put(GTK_FIXED(fixed), view, 0, 0); }
    void placeView(GtkWidget* view, const engine::Rect& r) override
    {
        gtk_fixed_move(GTK_FIXED(fixed), view, int(r.x), int(r.y));
        gtk_widget_set_size_request(view, int(r.width), int(r.height));
    }
    void removeView(GtkWidget* view) override { gtk_container_remove(GTK_CONTAINER(fixed), view); }

    GtkWidget* window;
    GtkWidget* fixed;
};

// An HTTP host on 127.0.0.1 with the routes the caller gives it.
struct LoopbackHost {
    httplib::Server http;
    int port = 0;
    std::thread thread;

    explicit LoopbackHost(const std::function<void(httplib::Server&)>& routes)
    {
        routes(http);
        // Each answer closes its connection, so stopping waits for no idle one.
        http.set_keep_alive_max_count(1);
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackHost()
    {
        http.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// Runs the main loop until done; the bound only keeps a broken test from hanging.
inline bool runUntil(const std::function<bool()>& done, int seconds = 30)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    guint tick = g_timeout_add(5, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

// A script's value in the page, as text, or "error: ..." when it threw; done once it came.
struct ScriptResult {
    bool done = false;
    std::string text;
};

inline void evaluateScript(WebKitWebView* view, const std::string& script, ScriptResult* result)
{
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<ScriptResult*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), res, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                r->text = text;
                g_free(text);
                g_object_unref(value);
            } else {
                r->text = std::string("error: ") + error->message;
                g_error_free(error);
            }
            r->done = true;
        },
        result);
}

} // namespace testsupport
