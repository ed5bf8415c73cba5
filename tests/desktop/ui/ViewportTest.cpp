/*
 * Checks the arithmetic that maps a 1080 × 1920 screen onto widgets of other shapes. Viewport::fit
 * keeps the aspect with one scale and centring offsets, which the point conversions, the screen
 * area and the inside test must agree on. screenToPage instead stretches width and height
 * separately, so pages have no bars. A widget of 0 × 0 has to work in both.
 */
#include "hosts/desktop/ui/Viewport.hpp"

#include <gtest/gtest.h>

using desktop::Viewport;

TEST(ViewportTest, FitKeepsTheAspectAndCentresBetweenBars)
{
    struct Case {
        const char* name;
        int widgetWidth, widgetHeight;
        double scale, offsetX, offsetY;
    };
    // The smaller ratio is the scale and the spare length is halved: 1000 × 960 gives min(0.93,
    // 0.5) = 0.5, a width of 540 and (1000 - 540) / 2 = 230 on each side.
    const Case cases[] = {
        {"same shape", 540, 960, 0.5, 0, 0},
        {"wide: bars left and right", 1000, 960, 0.5, 230, 0},
        {"tall: bars above and below", 540, 1200, 0.5, 0, 120},
        {"larger than the screen", 2160, 4000, 2, 0, 80},
        {"no widget yet", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewport v = Viewport::fit(c.widgetWidth, c.widgetHeight, 1080, 1920);
        EXPECT_DOUBLE_EQ(v.scale, c.scale);
        EXPECT_DOUBLE_EQ(v.offsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(v.offsetY, c.offsetY);
        EXPECT_EQ(v.screenWidth, 1080);
        EXPECT_EQ(v.screenHeight, 1920);
    }
}

TEST(ViewportTest, WidgetAndScreenPointsRoundTripAndOnlyTheScreenIsInside)
{
    Viewport v = Viewport::fit(1000, 960, 1080, 1920);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {1079.5, 1919.5}, {333.25, 17.5}}) {
        Viewport::Point w = v.screenToWidget(x, y);
        Viewport::Point back = v.widgetToScreen(w.x, w.y);
        EXPECT_NEAR(back.x, x, 1e-9);
        EXPECT_NEAR(back.y, y, 1e-9);
        EXPECT_TRUE(v.containsWidgetPoint(w.x, w.y));
    }
    EXPECT_DOUBLE_EQ(v.screenToWidget(100, 200).x, 280);
    EXPECT_DOUBLE_EQ(v.screenToWidget(100, 200).y, 100);

    Viewport::Area area = v.screenArea();
    EXPECT_DOUBLE_EQ(area.x, 230);
    EXPECT_DOUBLE_EQ(area.y, 0);
    EXPECT_DOUBLE_EQ(area.width, 540);
    EXPECT_DOUBLE_EQ(area.height, 960);

    // The screen covers x 230..770, so these points lie one pixel outside it.
    EXPECT_FALSE(v.containsWidgetPoint(229, 500)) << "left bar";
    EXPECT_FALSE(v.containsWidgetPoint(771, 500)) << "right bar";
    EXPECT_TRUE(v.containsWidgetPoint(231, 959));
    // The scale is 0 here, so no point may count as inside, not even the origin.
    EXPECT_FALSE(Viewport::fit(0, 0, 1080, 1920).containsWidgetPoint(0, 0));
}

TEST(ViewportTest, PagesStretchOverTheWholeWidgetWhateverItsShape)
{
    struct Case {
        const char* name;
        int widgetWidth, widgetHeight;
        Viewport::Area frame, expected;
    };
    // Each axis has its own factor: at 1280 × 720 heights shrink by 720 / 1920 = 0.375, so 960
    // becomes 360.
    const Case cases[] = {
        {"wide: the whole screen is the whole widget", 1280, 720, {0, 0, 1080, 1920}, {0, 0, 1280, 720}},
        {"tall", 600, 1200, {0, 0, 1080, 1920}, {0, 0, 600, 1200}},
        {"the lower half stays the lower half", 1280, 720, {0, 960, 1080, 960}, {0, 360, 1280, 360}},
        {"no widget yet", 0, 0, {0, 0, 1080, 1920}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewport::Area got = Viewport::fit(c.widgetWidth, c.widgetHeight, 1080, 1920).screenToPage(c.frame);
        EXPECT_DOUBLE_EQ(got.x, c.expected.x);
        EXPECT_DOUBLE_EQ(got.y, c.expected.y);
        EXPECT_DOUBLE_EQ(got.width, c.expected.width);
        EXPECT_DOUBLE_EQ(got.height, c.expected.height);
    }
}
