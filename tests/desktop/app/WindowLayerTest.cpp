// The web views over the window follow the viewport: a resize moves and stretches them to the
// window's shape, with no letterbox.
#include "hosts/desktop/WindowLayer.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace desktop {
namespace {

void pumpUntil(const std::function<bool()>& done)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        g_main_context_iteration(nullptr, FALSE);
}

TEST(WindowLayer, ViewsFollowTheViewportAcrossResizes)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), gtk_drawing_area_new());
    gtk_container_add(GTK_CONTAINER(window), overlay);
    WindowLayer layer(GTK_OVERLAY(overlay));
    GtkWidget* view = gtk_drawing_area_new();
    layer.addView(view);
    // The lower half of the app's screen.
    layer.placeView(view, engine::Rect{0, 960, 1080, 960});
    gtk_widget_show_all(window);

    struct Case {
        int width, height;
        GdkRectangle expected;
    };
    const Case cases[] = {
        {450, 800, {0, 400, 450, 400}},
        {900, 1600, {0, 800, 900, 800}},
        // Wider than the screen's shape: the view still spans the window.
        {900, 800, {0, 400, 900, 400}},
        {1280, 720, {0, 360, 1280, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        gtk_widget_set_size_request(overlay, c.width, c.height);
        gtk_window_resize(GTK_WINDOW(window), c.width, c.height);
        pumpUntil([&] { return gtk_widget_get_allocated_width(overlay) == c.width
                            && gtk_widget_get_allocated_height(overlay) == c.height; });
        layer.setViewport(Viewport::fit(c.width, c.height, 1080, 1920));
        // Where the view sits in the overlay: an overlay child has a window of its own.
        GdkRectangle got{};
        auto measure = [&] {
            gtk_widget_translate_coordinates(view, overlay, 0, 0, &got.x, &got.y);
            got.width = gtk_widget_get_allocated_width(view);
            got.height = gtk_widget_get_allocated_height(view);
        };
        pumpUntil([&] {
            measure();
            return got.x == c.expected.x && got.y == c.expected.y && got.width == c.expected.width
                && got.height == c.expected.height;
        });
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
    layer.removeView(view);
    gtk_widget_destroy(window);
}

} // namespace
} // namespace desktop
