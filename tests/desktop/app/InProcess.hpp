#pragma once

// The desktop app in the test's own process: the main loop run by the test, the app's views
// and dialogs found by what they show.
#include "hosts/desktop/DesktopApp.hpp"
#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "support/WebViewHarness.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// The app's own window.
inline GtkWindow* appWindow()
{
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (const char* title = gtk_window_get_title(GTK_WINDOW(w->data)); title && std::string(title) == "Vantrel")
            found = GTK_WINDOW(w->data);
    g_list_free(windows);
    return found;
}

// A script's value in the page, as text.
inline std::string pageValue(DesktopWebView& page, const std::string& script)
{
    testsupport::ScriptResult result;
    testsupport::evaluateScript(page.webKitView(), script, &result);
    EXPECT_TRUE(iterateUntil([&] { return result.done; }));
    return result.text;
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

// The app on a data folder of its own, started and shown; what its views evaluate and take
// is collected. One per test program run: a process registers one application.
class InProcessApp {
public:
    // dev: as --dev.
    explicit InProcessApp(bool autoAnswer, bool dev = false)
        : m_data(std::filesystem::temp_directory_path() / ("vantrel-app-" + std::to_string(std::random_device{}())))
        , m_application(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE))
    {
        Options options;
        options.dataDir = m_data;
        options.autoAnswer = autoAnswer;
        options.dev = dev;
        m_app = std::make_unique<DesktopApp>(options, m_application);
        registered = g_application_register(G_APPLICATION(m_application), nullptr, nullptr);
        sdk::WebViewObserver observer;
        observer.onEval = [this](int, const std::string& js) { scripts.push_back(js); };
        observer.onMessage = [this](int, const sdk::WebViewMessage& m) { commands.emplace_back(m.path); };
        observer.onOperation = [this](int, const std::string& op, const nlohmann::json&) { operations.push_back(op); };
        sdk::setWebViewObserver(observer);
        if (registered)
            g_application_activate(G_APPLICATION(m_application));
    }
    ~InProcessApp()
    {
        sdk::setWebViewObserver({});
        m_app.reset();
        g_object_unref(m_application);
        std::error_code ec;
        std::filesystem::remove_all(m_data, ec);
    }
    InProcessApp(const InProcessApp&) = delete;
    InProcessApp& operator=(const InProcessApp&) = delete;

    // Signs in as a guest from the login page; the game page once shown, null otherwise.
    DesktopWebView* guestGamePage()
    {
        DesktopWebView* login = nullptr;
        if (!iterateUntil([&] { return (login = shownPage("/AppLogin.html")) != nullptr; }))
            return nullptr;
        login->navigateFromPage("applogin://req_login?type=guest&restart=0");
        DesktopWebView* game = nullptr;
        iterateUntil([&] { return (game = shownPage("account_site=")) != nullptr; });
        return game;
    }

    long scriptsStartingWith(const std::string& prefix) const
    {
        return std::count_if(scripts.begin(), scripts.end(), [&](const std::string& js) { return js.rfind(prefix, 0) == 0; });
    }
    long commandsNamed(const std::string& path) const { return std::count(commands.begin(), commands.end(), path); }

    bool registered = false;
    std::vector<std::string> scripts;  // evaluated in the pages, in order
    std::vector<std::string> commands; // paths of the messages the views took
    std::vector<std::string> operations; // what the app asked of its views ("load", "reload", ...)

private:
    std::filesystem::path m_data;
    GtkApplication* m_application;
    std::unique_ptr<DesktopApp> m_app;
};

} // namespace desktop
