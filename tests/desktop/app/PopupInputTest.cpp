// While a popup of the app is up over the page, the pointer and the keys are the popup's: a
// click on its button presses it, a click beside it reaches nothing, and the page hears
// neither; once it is gone, the page takes them again.
#include "InProcess.hpp"

#include "app/AppState.hpp"
#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

namespace desktop {
namespace {

// Where the last pointer motion that a widget of this process heard was, on the screen.
struct PointerSeen {
    int x = -1, y = -1;
};

gboolean heardMotion(GSignalInvocationHint*, guint count, const GValue* values, gpointer seen)
{
    if (auto* event = count >= 2 ? static_cast<GdkEventMotion*>(g_value_get_boxed(&values[1])) : nullptr) {
        static_cast<PointerSeen*>(seen)->x = int(event->x_root);
        static_cast<PointerSeen*>(seen)->y = int(event->y_root);
    }
    return TRUE;
}

// A click of the first button at window pixels, made by the X server's test device so that
// it reaches whatever is on top there, as a player's would. As a player's hand does, the
// pointer moves there first and the button goes down once the window has heard it there.
// (The window hands a motion on at its next frame, which a still window has to be asked for.)
bool clickAt(GtkWindow* window, int x, int y)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    int left = 0, top = 0;
    gdk_window_get_origin(surface, &left, &top);
    PointerSeen seen;
    guint signal = g_signal_lookup("motion-notify-event", GTK_TYPE_WIDGET);
    gulong hook = g_signal_add_emission_hook(signal, 0, heardMotion, &seen, nullptr);
    guint frames = gtk_widget_add_tick_callback(
        GTK_WIDGET(window), +[](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
        nullptr);
    XTestFakeMotionEvent(display, -1, left + x + 1, top + y, CurrentTime); // so that it moves
    XTestFakeMotionEvent(display, -1, left + x, top + y, CurrentTime);
    XFlush(display);
    bool heard = iterateUntil([&] { return seen.x == left + x && seen.y == top + y; });
    gtk_widget_remove_tick_callback(GTK_WIDGET(window), frames);
    g_signal_remove_emission_hook(signal, hook);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return heard;
}

// The widget is on the screen over the whole window: laid out, not only shown (a click
// finds what is laid out there).
bool coversWindow(GtkWidget* widget, GtkWindow* window)
{
    GdkWindow* own = widget ? gtk_widget_get_window(widget) : nullptr;
    return own && gtk_widget_get_mapped(widget) && gdk_window_is_viewable(own)
        && gdk_window_get_width(own) == gtk_widget_get_allocated_width(GTK_WIDGET(window))
        && gdk_window_get_height(own) == gtk_widget_get_allocated_height(GTK_WIDGET(window));
}

bool popupUp()
{
    return vantrel::topPopup(engine::Runtime::currentOrNull()).has_value();
}

TEST(PopupInput, WhileAPopupIsUpItTakesTheClicksAndTheKeysAndThePageGetsThemBackAfter)
{
    InProcessApp app(true);
    ASSERT_TRUE(app.registered);
    GtkWindow* window = appWindow();
    ASSERT_NE(window, nullptr);
    DesktopWebView* game = app.guestGamePage();
    ASSERT_NE(game, nullptr);
    GtkWidget* page = GTK_WIDGET(game->webKitView());
    ASSERT_TRUE(iterateUntil([&] { return coversWindow(page, window); }));
    pageValue(*game, "window.presses = 0; addEventListener('mousedown', () => ++window.presses, true); 0");
    auto presses = [&] { return pageValue(*game, "String(window.presses)"); };

    // The window is the app's screen at 450 × 800: the popup's panel spans 36..414 across and
    // 280..520 down, its OK button about (225, 479); (225, 100) is page outside the panel.
    ASSERT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(window)), 450);
    ASSERT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(window)), 800);
    ASSERT_TRUE(clickAt(window, 225, 100));
    ASSERT_TRUE(iterateUntil([&] { return presses() == "1"; })) << "the page hears a click with no popup: " << presses();
    ASSERT_EQ(gtk_window_get_focus(window), page) << "and takes the keys";

    game->navigateFromPage("vantrel://popup_common?desc=Hello&btn_ok=OK");
    ASSERT_TRUE(iterateUntil([&] {
        GtkWidget* keys = gtk_window_get_focus(window);
        return popupUp() && keys != page && coversWindow(keys, window);
    })) << "the popup takes the keys from the page, over all of it";
    ASSERT_TRUE(clickAt(window, 225, 100));
    ASSERT_TRUE(clickAt(window, 225, 479));
    ASSERT_TRUE(iterateUntil([&] { return !popupUp(); })) << "its OK button is pressed";
    EXPECT_EQ(presses(), "1") << "the page heard neither click";
    EXPECT_TRUE(iterateUntil([&] { return gtk_window_get_focus(window) == page; })) << "the keys go back to the page";

    ASSERT_TRUE(clickAt(window, 225, 100));
    EXPECT_TRUE(iterateUntil([&] { return presses() == "2"; })) << presses();
}

} // namespace
} // namespace desktop
