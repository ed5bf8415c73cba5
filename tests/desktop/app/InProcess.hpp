#pragma once

// The desktop app in the test's own process: the main loop run by the test, the app's views
// and dialogs found by what they show.
#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "sdk/webview/WebViewProcess.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

namespace desktop {

inline bool iterateUntil(const std::function<bool()>& done, double seconds = 30)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

inline void iterateFor(double seconds)
{
    iterateUntil([] { return false; }, seconds);
}

inline DesktopWebView* shownPage(const std::string& part)
{
    for (sdk::WebView* view : sdk::webViews())
        if (auto* page = dynamic_cast<DesktopWebView*>(view);
            page && page->isDisplayed() && page->url().find(part) != std::string::npos)
            return page;
    return nullptr;
}

inline GtkDialog* dialogTitled(const std::string& prefix)
{
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) && title
            && std::string(title).rfind(prefix, 0) == 0)
            found = GTK_DIALOG(w->data);
    }
    g_list_free(windows);
    return found;
}

} // namespace desktop
