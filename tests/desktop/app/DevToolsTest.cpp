// With --dev: the reload keys, and the inspector that follows to the next scene's page.
#include "InProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace desktop {
namespace {

// A key press as the window gets it from the keyboard.
void pressKey(GtkWidget* window, guint keyval, guint state)
{
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event must own one; without
    // the g_object_ref the widget would lose its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    // If the layout has no key for keyval, keys stays null, which g_free accepts, and the keycode
    // stays 0 as gdk_event_new left it.
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0)
        event->key.hardware_keycode = guint16(keys[0].keycode);
    g_free(keys);
    // An event built by hand carries no device, and GTK expects a key event to name the keyboard
    // it came from.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    // The handlers run inside this call, so the caller can look at their effect as soon as
    // pressKey returns.
    gtk_widget_event(window, event);
    gdk_event_free(event);
}

// Counts over the whole life of the app, since operations only grows; a caller that wants the
// effect of one key takes the difference of two counts.
long reloads(const InProcessApp& app)
{
    return std::count(app.operations.begin(), app.operations.end(), "reload");
}

// The parameter is the dev option, so the same keys are pressed once with it and once without.
class ReloadKeys : public ::testing::TestWithParam<bool> {};

TEST_P(ReloadKeys, ReloadThePageShownOnlyWithDev)
{
    bool dev = GetParam();
    InProcessApp app(true, dev);
    ASSERT_TRUE(app.registered);
    // The keys need a page to act on, so none is pressed before the login page is displayed.
    ASSERT_TRUE(iterateUntil([] { return shownPage("/AppLogin.html") != nullptr; }));
    GtkWidget* window = GTK_WIDGET(appWindow());
    ASSERT_TRUE(window);
    struct Key {
        const char* name;
        guint keyval;
        guint state;
        bool reloads;
    };
    // The letter changes case with Shift, as a keyboard would send it: GDK_KEY_r with Ctrl alone,
    // GDK_KEY_R once Shift is held. The last row shows that the letter without Ctrl does nothing
    // even with dev.
    const Key keys[] = {
        {"F5", GDK_KEY_F5, 0, true},
        {"Ctrl+R", GDK_KEY_r, GDK_CONTROL_MASK, true},
        {"Ctrl+Shift+R", GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true},
        {"R alone", GDK_KEY_r, 0, false},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        long before = reloads(app);
        pressKey(window, key.keyval, key.state);
        // The condition groups as (dev && key.reloads) ? 1 : 0. F5 must add exactly one reload
        // with dev and none without; R alone must add none in either run.
        EXPECT_EQ(reloads(app) - before, dev && key.reloads ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Dev, ReloadKeys, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithDev" : "WithoutDev"; });

// WebKit gives the inspector a web view of its own only while it is open, so a null here means
// closed.
bool inspectorOpen(WebKitWebView* view)
{
    return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)) != nullptr;
}

bool inspectorAttached(WebKitWebView* view)
{
    return webkit_web_inspector_is_attached(webkit_web_view_get_inspector(view));
}

enum class Inspector { Closed, Attached, InItsWindow };

class InspectorAcrossScenes : public ::testing::TestWithParam<Inspector> {};

TEST_P(InspectorAcrossScenes, OpensAgainOnTheNextScenesPage)
{
    Inspector before = GetParam();
    InProcessApp app(true, true);
    ASSERT_TRUE(app.registered);
    DesktopWebView* login = nullptr;
    // The lambda stores each lookup in login, so the pointer is set by the time the wait succeeds.
    ASSERT_TRUE(iterateUntil([&] { return (login = shownPage("/AppLogin.html")) != nullptr; }));
    WebKitWebView* loginView = login->webKitView();
    int loginId = login->id();
    if (before != Inspector::Closed) {
        // The inspector attaches only to a page 500 pixels wide or more.
        gtk_window_resize(appWindow(), 1000, 900);
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(loginView);
        webkit_web_inspector_show(inspector);
        ASSERT_TRUE(iterateUntil([&] { return inspectorOpen(loginView); }));
        bool attached = before == Inspector::Attached;
        // Asked again until the page's process has its new size and allows it.
        ASSERT_TRUE(iterateUntil([&] {
            // The state is tested before anything is asked, so an inspector already in the wanted
            // state is left alone. Returning false lets the main loop turn, which the request
            // needs to take effect.
            if (inspectorAttached(loginView) == attached)
                return true;
            if (attached)
                webkit_web_inspector_attach(inspector);
            else
                webkit_web_inspector_detach(inspector);
            return false;
        }));
    }

    // Signs in through the login page and waits for the game page; null when either page did not
    // show in time.
    DesktopWebView* game = app.guestGamePage();
    ASSERT_TRUE(game);
    WebKitWebView* gameView = game->webKitView();
    // The game page must be another view, or an inspector found open on it could simply be the one
    // opened on the login page.
    ASSERT_NE(game->id(), loginId);
    if (before == Inspector::Closed) {
        // It would have opened as the page began, before it was shown.
        EXPECT_FALSE(inspectorOpen(gameView));
        return;
    }
    // Open as the page is shown; attached only where WebKit lets it attach at once.
    EXPECT_TRUE(inspectorOpen(gameView));
    if (before == Inspector::InItsWindow)
        EXPECT_FALSE(inspectorAttached(gameView));
}

INSTANTIATE_TEST_SUITE_P(Before, InspectorAcrossScenes,
                         ::testing::Values(Inspector::Closed, Inspector::Attached, Inspector::InItsWindow),
                         [](const auto& info) {
                             // Every branch returns a const char*, so the lambda has a single
                             // return type, and each name is distinct, as GoogleTest requires
                             // within a suite.
                             switch (info.param) {
                             case Inspector::Closed:
                                 return "Closed";
                             case Inspector::Attached:
                                 return "Attached";
                             default:
                                 return "InItsWindow";
                             }
                         });

} // namespace
} // namespace desktop
