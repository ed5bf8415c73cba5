#pragma once

namespace desktop {

// How the app's screen (screenWidth × screenHeight pixels, origin top-left, y down) sits in
// the window: scaled to fit with the aspect kept, centred between letterbox bars.
struct Viewport {
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;
    int screenWidth = 1080;
    int screenHeight = 1920;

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
    // The screen itself in widget pixels; the rest of the widget is letterbox.
    Area screenArea() const;
    bool containsWidgetPoint(double x, double y) const;
};

} // namespace desktop
