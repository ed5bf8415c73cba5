/*
 * Tests a component that blinks an arrow by adding up frame time and flipping bShow once the sum
 * exceeds 0.3 s. The arrow's active state follows bShow as long as its weak reference is alive. A
 * manual clock sets each frame's length, so the toggling frames are exact.
 */
#include "app/game/splash/ArrowEffect.hpp"

#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace engine;

namespace vantrel {
namespace {

struct ArrowEffectTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    Object& object = Object::create("splash");
    Object& arrow = Object::create("arrow", &object);
    // The effect sits on the parent, so hiding the arrow does not stop the component that has to
    // show it again.
    ArrowEffect& effect = object.addComponent<ArrowEffect>();

    void frame(double seconds)
    {
        clock.advance(seconds);
        rt.frame();
    }
};

} // namespace

TEST_F(ArrowEffectTest, BlinksEachTimeMoreThanThreeTenthsHavePassed)
{
    EXPECT_TRUE(effect.bShow);
    EXPECT_FLOAT_EQ(effect.time, 0);
    effect.arrowObj = arrow.weak_from_this();

    // Eighths of a second: the third frame passes 0.3 s, and each phase lasts three frames.
    std::vector<bool> shown;
    for (int i = 0; i < 9; ++i) {
        frame(0.125);
        shown.push_back(arrow.activeSelf());
        EXPECT_EQ(effect.bShow, arrow.activeSelf());
    }
    // Toggles come at frames 3, 6 and 9 because time restarts from zero. Carrying over the spare
    // 0.075 s would reach 0.325 s two frames later and toggle at frame 5.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, false, true, true, true, false}));
}

TEST_F(ArrowEffectTest, WithoutArrowItStillTogglesAndShowsNothing)
{
    std::vector<bool> states;
    for (int i = 0; i < 6; ++i) {
        frame(0.125);
        states.push_back(effect.bShow);
    }
    EXPECT_EQ(states, (std::vector<bool>{true, true, false, false, false, true}));
    EXPECT_TRUE(arrow.activeSelf()) << "an arrow that is not set is left alone";
}

TEST_F(ArrowEffectTest, LongFrameTogglesOnce)
{
    effect.arrowObj = arrow.weak_from_this();
    // 2 s holds six whole intervals, yet gives one toggle; the excess is dropped.
    const double lengths[] = {0.31, 1.0 / 3, 2.0, 60.0};
    bool expected = true;
    for (double length : lengths) {
        SCOPED_TRACE(length);
        frame(length);
        expected = !expected;
        EXPECT_EQ(effect.bShow, expected);
        EXPECT_EQ(arrow.activeSelf(), expected);
        EXPECT_FLOAT_EQ(effect.time, 0);
    }
}

TEST_F(ArrowEffectTest, DestroyedArrowIsNoLongerTouched)
{
    effect.arrowObj = arrow.weak_from_this();
    arrow.destroy();
    frame(0.125);
    EXPECT_TRUE(effect.arrowObj.expired());
    // The sum is now 0.375 s, so this toggle happens with the arrow already gone.
    frame(0.25);
    EXPECT_FALSE(effect.bShow);
}

} // namespace vantrel
