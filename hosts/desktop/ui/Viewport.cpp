/*
 * Converts between widget and screen pixels, using the one scale and the offsets that fit
 * computes; screenToPage alone stretches each axis by itself.
 */
#include "hosts/desktop/ui/Viewport.hpp"

#include <algorithm>

namespace desktop {

Viewport Viewport::fit(int widgetWidth, int widgetHeight, int screenWidth, int screenHeight)
{
    Viewport v;
    // At least 1, as both sizes are divisors here and in screenToPage.
    v.screenWidth = std::max(1, screenWidth);
    v.screenHeight = std::max(1, screenHeight);
    double w = std::max(0, widgetWidth);
    double h = std::max(0, widgetHeight);
    v.widgetWidth = w;
    v.widgetHeight = h;
    // The tighter side decides: a 1080 by 1920 screen in an 800 by 960 widget gets scale 0.5 and
    // offsetX (800 - 540) / 2 = 130.
    v.scale = std::min(w / v.screenWidth, h / v.screenHeight);
    v.offsetX = (w - v.screenWidth * v.scale) / 2;
    v.offsetY = (h - v.screenHeight * v.scale) / 2;
    return v;
}

Viewport::Point Viewport::widgetToScreen(double x, double y) const
{
    // Avoids dividing by 0; the point returned lies off the screen.
    if (scale <= 0)
        return {-1, -1};
    return {(x - offsetX) / scale, (y - offsetY) / scale};
}

Viewport::Point Viewport::screenToWidget(double x, double y) const
{
    return {offsetX + x * scale, offsetY + y * scale};
}

Viewport::Area Viewport::screenToWidget(const Area& a) const
{
    Point p = screenToWidget(a.x, a.y);
    return {p.x, p.y, a.width * scale, a.height * scale};
}

Viewport::Area Viewport::screenToPage(const Area& a) const
{
    // No offsets, since pages have no letterbox.
    double sx = widgetWidth / screenWidth;
    double sy = widgetHeight / screenHeight;
    return {a.x * sx, a.y * sy, a.width * sx, a.height * sy};
}

Viewport::Area Viewport::screenArea() const
{
    return screenToWidget(Area{0, 0, double(screenWidth), double(screenHeight)});
}

bool Viewport::containsWidgetPoint(double x, double y) const
{
    if (scale <= 0)
        return false;
    Point p = widgetToScreen(x, y);
    // The right and bottom edges are already outside.
    return p.x >= 0 && p.x < screenWidth && p.y >= 0 && p.y < screenHeight;
}

} // namespace desktop
