/*
 * Tests a light that swings by tween from its start angle to pos in time seconds, then back,
 * without end. The component starts the tween in its first frame, so one extra frame precedes the
 * motion. Quarter-second steps turn each expected angle into a count of frames.
 */
#include "app/game/common/LoadingLight.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Tween.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace engine;

namespace vantrel {
namespace {

struct LoadingLightTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    Object& object = Object::create("light");
    RectTransform& rect = object.addComponent<RectTransform>();

    // Quarters of a second keep the angles exact.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(0.25);
            rt.frame();
        }
    }
};

} // namespace

TEST_F(LoadingLightTest, SwingsToPosAndBackForever)
{
    auto& light = object.addComponent<LoadingLight>();
    EXPECT_EQ(light.time, 3);
    EXPECT_EQ(light.pos, 100);

    // The tween starts in the first frame and moves from the second; 12 frames are 3 s.
    struct Checkpoint {
        int frame;
        float angle;
    };
    // The motion is linear: frame 16 has 15 moving frames, 3.75 s, which is a quarter of the way
    // back, hence 75. The last entry is 40 whole legs, an even number, so the light is at its
    // start again.
    const Checkpoint checkpoints[] = {
        {1, 0}, {7, 50}, {13, 100}, {16, 75}, {19, 50}, {25, 0}, {31, 50}, {37, 100}, {49, 0}, {12 * 40 + 1, 0},
    };
    int done = 0;
    for (const Checkpoint& c : checkpoints) {
        SCOPED_TRACE("frame " + std::to_string(c.frame));
        frames(c.frame - done);
        done = c.frame;
        EXPECT_NEAR(rect.rotation(), c.angle, 1e-3);
    }
}

TEST_F(LoadingLightTest, SwingsFromItsStartAngle)
{
    rect.setRotation(20);
    auto& light = object.addComponent<LoadingLight>();
    // Both fields are set before the first frame, when the tween starts. A leg is now four frames
    // from 20 to -40, so two moving frames give -10; two more finish it and four return to 20.
    light.time = 1;
    light.pos = -40;
    frames(1 + 2);
    EXPECT_NEAR(rect.rotation(), -10, 1e-3);
    frames(2 + 4);
    EXPECT_NEAR(rect.rotation(), 20, 1e-3);
}

TEST_F(LoadingLightTest, HoldsWhileHiddenAndEndsWithItsObject)
{
    object.addComponent<LoadingLight>();
    frames(7);
    object.setActive(false);
    frames(5);
    object.setActive(true);
    EXPECT_NEAR(rect.rotation(), 50, 1e-3);
    // The five hidden frames do not count: six moving frames before and six after make up the full
    // 3 s leg.
    frames(6);
    EXPECT_NEAR(rect.rotation(), 100, 1e-3);

    object.destroy();
    frames(1);
    // The tween must end with its object, or it would go on running for a rect that is gone.
    EXPECT_EQ(Tween::activeCount(rt), 0u);
}

} // namespace vantrel
