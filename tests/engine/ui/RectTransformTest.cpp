/*
 * Checks the layout arithmetic of RectTransform, from anchors, pivot, position and size to screen
 * pixels with y up. Root rects are laid out against the screen, nested ones against the nearest
 * ancestor that has a rect, and rotation and scale carry down to children. The tests compare
 * screen bounds and corners with values worked out by hand. They also check that results follow
 * later changes to a parent or to the screen, and that hit tests use the turned shape.
 */
#include "UiFixture.hpp"

#include "engine/Object.hpp"
#include "engine/ui/RectTransform.hpp"

#include <gtest/gtest.h>

using namespace engine;
using engine::test::UiFixture;

namespace {

// Unequal sides make a swap of width and height show up in the results.
struct RectTransformTest : UiFixture {
    RectTransformTest() { rt.screen().setSize(1000, 500); }
};

void expectRectNear(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
    EXPECT_NEAR(actual.width, expected.width, 1e-3);
    EXPECT_NEAR(actual.height, expected.height, 1e-3);
}

void expectPointNear(Vec2 actual, Vec2 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
}

} // namespace

TEST_F(RectTransformTest, AnchorsPlaceTheRectOnTheScreen)
{
    struct Case {
        const char* name;
        Vec2 anchorMin, anchorMax, pivot, position, sizeDelta;
        Rect expected; // screen pixels, y up
    };
    // Size is the span between the anchors plus sizeDelta: with insets, 1000 - 20 by 500 - 40 is
    // 980 by 460, centred at (10, 20). For the top-right corner, the pivot lands at (1000 - 5, 500
    // - 5), and a pivot of (1, 1) puts the rect 20 left of and 10 below that point, at (975, 485).
    const Case cases[] = {
        {"centred, fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {450, 225, 100, 50}},
        {"centred, moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {30, -20}, {100, 50}, {480, 205, 100, 50}},
        {"stretched", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 1000, 500}},
        {"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40}, {10, 20, 980, 460}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {5, 7}, {10, 10}, {5, 7, 10, 10}},
        {"top-right corner", {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {20, 10}, {975, 485, 20, 10}},
        {"top bar", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100}, {0, 400, 1000, 100}},
        {"left half, pivot left", {0, 0}, {0.5f, 1}, {0, 0.5f}, {10, 0}, {0, 0}, {10, 0, 500, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& o = Object::create(c.name);
        auto& r = o.addComponent<RectTransform>();
        r.setAnchors(c.anchorMin, c.anchorMax);
        r.setPivot(c.pivot);
        r.setAnchoredPosition(c.position);
        r.setSizeDelta(c.sizeDelta);
        expectRectNear(r.screenBounds(), c.expected);
        EXPECT_NEAR(r.rect().width, c.expected.width, 1e-3);
        // rect() is local and measured from the pivot, so a centred pivot on a width of 100 gives
        // x = -50.
        EXPECT_NEAR(r.rect().x, -c.pivot.x * c.expected.width, 1e-3);
    }
}

TEST_F(RectTransformTest, ChildIsLaidOutInItsParentsRect)
{
    Object& panel = Object::create("panel");
    auto& parent = panel.addComponent<RectTransform>();
    parent.setAnchors({0, 0}, {1, 1});
    parent.setSizeDelta({-200, -100}); // 800 x 400, centred at (500, 250)

    // A plain object in between is skipped: the child still lays out against the panel.
    Object& group = Object::create("group", &panel);
    Object& button = Object::create("button", &group);
    auto& child = button.addComponent<RectTransform>();
    // The panel spans 100 to 900 across and 50 to 450 up, so its bottom-right corner is (900, 50).
    // The child's own bottom-right corner sits there, which puts its left edge at 900 - 80 = 820.
    child.setAnchors({1, 0}, {1, 0});
    child.setPivot({1, 0});
    child.setSizeDelta({80, 40});

    EXPECT_EQ(child.parentRect(), &parent);
    expectRectNear(child.screenBounds(), {820, 50, 80, 40});

    // Layout is live: a resized parent moves the child.
    parent.setSizeDelta({0, 0});
    expectRectNear(child.screenBounds(), {920, 0, 80, 40});
}

TEST_F(RectTransformTest, PositiveRotationTurnsCounterClockwiseAboutThePivot)
{
    Object& o = Object::create("o");
    auto& r = o.addComponent<RectTransform>();
    r.setSizeDelta({100, 50});
    r.setRotation(90);

    auto corners = r.screenCorners();
    // The bottom-left corner, at (−50, −25) from the centre, turns a quarter counter-clockwise
    // to (25, −50).
    expectPointNear(corners[0], {500 + 25, 250 - 50});
    // The top-right corner, at (50, 25) from the centre, goes to (-25, 50).
    expectPointNear(corners[2], {500 - 25, 250 + 50});
    expectRectNear(r.screenBounds(), {475, 200, 50, 100});

    // The anchored position is still zero, so the new pivot puts the bottom-left corner at the
    // screen's centre, (500, 250), and the turn goes about that point.
    r.setPivot({0, 0});
    r.setRotation(0);
    r.rotate(-90); // clockwise about the bottom-left corner, kept within [0, 360)
    EXPECT_FLOAT_EQ(r.rotation(), 270);
    expectRectNear(r.screenBounds(), {500, 150, 50, 100}); // the long side now points down
}

TEST_F(RectTransformTest, ChildrenFollowTheParentsRotationAndScale)
{
    Object& parentObject = Object::create("parent");
    auto& parent = parentObject.addComponent<RectTransform>();
    parent.setSizeDelta({200, 200});
    parent.setRotation(90);
    parent.setLocalScale({2, 2});

    Object& childObject = Object::create("child", &parentObject);
    auto& child = childObject.addComponent<RectTransform>();
    // The child sets no rotation or scale of its own. Its size of 10 doubles to 20 through the
    // parent, hence the 10 taken off both centre coordinates below.
    child.setSizeDelta({10, 10});
    child.setAnchoredPosition({50, 0}); // right of the parent's centre in its own frame

    // Turned a quarter counter-clockwise and doubled: above the parent's centre, 100 away.
    expectRectNear(child.screenBounds(), {500 - 10, 250 + 100 - 10, 20, 20});
}

TEST_F(RectTransformTest, HitTestFollowsTheRotatedShape)
{
    Object& o = Object::create("o");
    auto& r = o.addComponent<RectTransform>();
    r.setSizeDelta({200, 20});
    // The point (560, 310) is about 85 from the centre along the long axis, within its half length
    // of 100. The point (560, 190) is equally far along the short axis, where the half height is
    // 10, yet the bounds reach about 78 each way and so contain it.
    r.setRotation(45);

    EXPECT_TRUE(r.containsScreenPoint({500, 250}));
    EXPECT_TRUE(r.containsScreenPoint({560, 310})) << "along the turned long side";
    EXPECT_FALSE(r.containsScreenPoint({560, 190})) << "inside the bounds, outside the shape";
    EXPECT_FALSE(r.containsScreenPoint({700, 250}));

    // Scaling x to zero leaves no area, so even the centre must miss.
    r.setLocalScale({0, 1});
    EXPECT_FALSE(r.containsScreenPoint({500, 250})) << "a flattened rect takes no clicks";
}

TEST_F(RectTransformTest, RootRectsFollowTheScreenSize)
{
    Object& o = Object::create("o");
    auto& r = o.addComponent<RectTransform>();
    r.stretchToParent();
    // The screen is resized after the rect was set up, so a size remembered from setup would fail
    // here.
    rt.screen().setSize(1920, 1080);
    expectRectNear(r.screenBounds(), {0, 0, 1920, 1080});
}
