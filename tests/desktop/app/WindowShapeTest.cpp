// A window of any shape: the page gets the window's own size, and the app's own screens keep
// their design, fitted and centred between black bars.
#include "InProcess.hpp"

#include "support/WebViewHarness.hpp"

#include <gtest/gtest.h>

namespace desktop {
namespace {

bool resized(GtkWindow* window, int width, int height)
{
    gtk_window_resize(window, width, height);
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
    return iterateUntil([&] {
        return gtk_widget_get_allocated_width(overlay) == width && gtk_widget_get_allocated_height(overlay) == height;
    });
}

// The drawing under the pages, as it paints now: whether something is drawn in the column
// from left to right and nothing but black outside it.
bool drawnOnlyInColumn(GtkWidget* drawing, int left, int right)
{
    int w = gtk_widget_get_allocated_width(drawing), h = gtk_widget_get_allocated_height(drawing);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(drawing, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    bool inside = false, outside = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool lit = (reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff) != 0;
            (x >= left && x < right ? inside : outside) |= lit;
        }
    cairo_surface_destroy(surface);
    return inside && !outside;
}

TEST(WindowShape, ThePageTakesTheWindowAndTheSplashIsCentred)
{
    InProcessApp app(true);
    ASSERT_TRUE(app.registered);
    GtkWindow* window = appWindow();
    ASSERT_NE(window, nullptr);

    // Wide: 1080x1920 fitted in 720 rows is 405 columns, from 437.5 to 842.5.
    ASSERT_TRUE(resized(window, 1280, 720));
    GtkWidget* drawing = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(window))));
    int frames = 0;
    EXPECT_TRUE(iterateUntil([&] { return ++frames % 20 == 0 && drawnOnlyInColumn(drawing, 437, 843); }))
        << "the splash in the middle, black bars either side";

    DesktopWebView* game = app.guestGamePage();
    ASSERT_NE(game, nullptr);
    const std::string size = "innerWidth + 'x' + innerHeight";
    EXPECT_TRUE(iterateUntil([&] { return pageValue(*game, size) == "1280x720"; })) << pageValue(*game, size);

    ASSERT_TRUE(resized(window, 540, 1000));
    EXPECT_TRUE(iterateUntil([&] { return pageValue(*game, size) == "540x1000"; })) << pageValue(*game, size);
}

} // namespace
} // namespace desktop
