#pragma once

namespace desktop {

// How the app's screen (screenWidth × screenHeight pixels, origin top-left, y down) sits in
// the window: the app's own screens scaled to fit with the aspect kept, centred between
// letterbox bars; the pages stretched over the whole window, whatever its shape.
struct Viewport {
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;
    int screenWidth = 1080;
    int screenHeight = 1920;
    double widgetWidth = 0;
    double widgetHeight = 0;

    struct Point {
        double x = 0;
        double y = 0;
    };
    struct Area {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };

    // A widget of 0 pixels gets a scale of 0: nothing is drawn and no point is inside.
    static Viewport fit(int widgetWidth, int widgetHeight, int screenWidth, int screenHeight);

    // Widget pixels <-> screen pixels, y down both.
    Point widgetToScreen(double x, double y) const;
    Point screenToWidget(double x, double y) const;
    // A rectangle of screen pixels (y down) in widget pixels, as a web view is placed.
    Area screenToWidget(const Area& screenArea) const;
    // A web view's frame (screen pixels, y down) in widget pixels: each side of the screen
    // stretched to that of the widget, so a page of the whole screen fills the window.
    Area screenToPage(const Area& screenArea) const;
    // The screen itself in widget pixels; the rest of the widget is letterbox.
    Area screenArea() const;
    bool containsWidgetPoint(double x, double y) const;
};

} // namespace desktop
