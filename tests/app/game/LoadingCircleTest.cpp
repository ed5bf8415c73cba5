/*
 * Tests a spinner that turns its RectTransform by rotateSpeed degrees per second of scaled game
 * time. Each test adds the component to the fixture's object and steps the clock in eighths of a
 * second.
 */
#include "app/game/common/LoadingCircle.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

using namespace engine;

namespace vantrel {
namespace {

struct LoadingCircleTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    Object& object = Object::create("loading");
    RectTransform& rect = object.addComponent<RectTransform>();

    // Eighths of a second keep the angles exact.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(0.125);
            rt.frame();
        }
    }
};

} // namespace

TEST_F(LoadingCircleTest, SpinsClockwiseAtTheDefaultSpeed)
{
    auto& circle = object.addComponent<LoadingCircle>();
    EXPECT_FLOAT_EQ(circle.rotateSpeed, 200);
    frames(1);
    EXPECT_EQ(circle.rectComponent, &rect);
    // One frame turns 200 * 0.125 = 25 degrees, and the rotation reads back as 335, not -25.
    EXPECT_FLOAT_EQ(rect.rotation(), 360 - 25) << "clockwise is a negative angle";
    frames(3);
    EXPECT_FLOAT_EQ(rect.rotation(), 360 - 100);
}

TEST_F(LoadingCircleTest, FollowsScaledGameTime)
{
    auto& circle = object.addComponent<LoadingCircle>();
    circle.rotateSpeed = 80;
    frames(1);
    rt.setTimeScale(0);
    frames(5);
    // One frame at 80 degrees per second gives 10; the five at time scale 0 add nothing. Scale 2
    // then turns 20 in one frame, to 330.
    EXPECT_FLOAT_EQ(rect.rotation(), 350);
    rt.setTimeScale(2);
    frames(1);
    EXPECT_FLOAT_EQ(rect.rotation(), 330);
}

TEST_F(LoadingCircleTest, StopsWhileHidden)
{
    object.addComponent<LoadingCircle>();
    frames(1);
    object.setActive(false);
    frames(4);
    EXPECT_FLOAT_EQ(rect.rotation(), 335);
}

} // namespace vantrel
