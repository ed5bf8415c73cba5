/*
 * Runs tweens on the real frame loop and checks their values step by step. A tween reads its start
 * through a getter, writes through a setter as frames advance in game time, and reports completion
 * once. The tests cover time scale, loops, eases and kill. They also tie tweens to their targets:
 * one stops when its object or component is destroyed, waits while the object is hidden, and does
 * not pass from one runtime to the next.
 */
#include "UiFixture.hpp"

#include "engine/Object.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Tween.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace engine;
using engine::test::UiFixture;

namespace {

// Eighths of a second are exact in binary, so the expected values are exact too.
constexpr double kStep = 0.125;

struct TweenTest : UiFixture {
    float value = 0;
    std::vector<float> seen;

    // The setter logs its writes in seen, so a test can check how often the tween wrote as well as
    // where it ended.
    Tween::Handle valueTween(float end, double seconds)
    {
        return Tween::to([this] { return value; },
                         [this](float v) {
                             value = v;
                             seen.push_back(v);
                         },
                         end, seconds);
    }
    void steps(int n) { frames(n, kStep); }
};

} // namespace

TEST_F(TweenTest, ReachesTheEndValueInGameTimeAndCompletesOnce)
{
    value = 2;
    int completed = 0;
    auto tween = valueTween(10, 1);
    tween->onComplete([&] { ++completed; });

    // Four steps make half a second, so the value is halfway from 2 to 10.
    steps(4);
    EXPECT_FLOAT_EQ(value, 6);
    EXPECT_TRUE(tween->isActive());
    steps(4);
    EXPECT_FLOAT_EQ(value, 10);
    EXPECT_TRUE(tween->isComplete());
    EXPECT_FALSE(tween->isActive());
    steps(4);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(seen.size(), 8u) << "a finished tween writes no more";
}

TEST_F(TweenTest, TimeScaleZeroHoldsIt)
{
    auto tween = valueTween(8, 1);
    steps(2);
    // Two steps at normal speed covered 0.25 s. Twenty steps at scale 0 add nothing, and three at
    // scale 2 add 0.75 s, which ends the tween exactly at 1 s.
    rt.setTimeScale(0);
    steps(20);
    EXPECT_FLOAT_EQ(value, 2);
    EXPECT_TRUE(tween->isActive());
    rt.setTimeScale(2);
    steps(3);
    EXPECT_FLOAT_EQ(value, 8);
    EXPECT_TRUE(tween->isComplete());
}

TEST_F(TweenTest, EndlessYoyoSwingsBackAndForth)
{
    auto tween = valueTween(100, 0.5);
    tween->setLoops(-1, LoopType::Yoyo);
    steps(10);
    EXPECT_EQ(seen, (std::vector<float>{25, 50, 75, 100, 75, 50, 25, 0, 25, 50}));
    // One swing there and back takes 8 steps. After 410 steps, 51 whole swings and 2 steps have
    // passed, so the value is 50 again, as it was after step 2.
    steps(400);
    EXPECT_TRUE(tween->isActive());
    EXPECT_FLOAT_EQ(value, 50) << "still in step after many swings";
}

TEST_F(TweenTest, RestartLoopsJumpBackAndEndAfterTheCount)
{
    int completed = 0;
    auto tween = valueTween(100, 0.25);
    tween->setLoops(3, LoopType::Restart).onComplete([&] { ++completed; });
    steps(6);
    // A play lasts two steps. At the end of the first two plays the value written is already the
    // start of the next, 0; the end value 100 appears only after the last play.
    EXPECT_EQ(seen, (std::vector<float>{50, 0, 50, 0, 50, 100}));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(tween->completedLoops(), 3);
}

TEST_F(TweenTest, FiniteYoyoEndsWhereTheLastPlayEnds)
{
    auto tween = valueTween(100, 0.25);
    tween->setLoops(2, LoopType::Yoyo);
    steps(1);
    EXPECT_FLOAT_EQ(value, 50);
    // The first long frame brings the time to about 0.458 s, still inside the second play, which
    // ends at 0.5 s; the second frame finishes it. That play runs backwards, so the end value is
    // 0.
    frames(2, 1.0); // long frames, each capped at a third of a second, run past both plays
    EXPECT_FLOAT_EQ(value, 0);
    EXPECT_TRUE(tween->isComplete());
}

TEST_F(TweenTest, EasesShapeTheProgress)
{
    struct Case {
        const char* name;
        Ease ease;
        float atQuarter;
        float atHalf;
    };
    // Out quad is 1 - (1 - t)^2, so a quarter of the way gives 1 - 0.5625 = 0.4375.
    const Case cases[] = {
        {"linear", Ease::Linear, 0.25f, 0.5f},
        {"out quad", Ease::OutQuad, 0.4375f, 0.75f},
        {"in-out sine", Ease::InOutSine, float((1 - std::cos(std::numbers::pi / 4)) / 2), 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        value = 0;
        seen.clear();
        valueTween(1, 0.5)->setEase(c.ease);
        steps(2);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_NEAR(seen[0], c.atQuarter, 1e-6);
        EXPECT_NEAR(seen[1], c.atHalf, 1e-6);
        // The last two steps finish this tween; otherwise it would go on writing to value and seen
        // during the next row.
        steps(2);
    }
}

TEST_F(TweenTest, KillStopsItWithoutCompleting)
{
    bool completed = false;
    auto tween = valueTween(100, 1);
    tween->onComplete([&] { completed = true; });
    steps(2);
    tween->kill();
    steps(10);
    EXPECT_FLOAT_EQ(value, 25);
    EXPECT_FALSE(completed);
    EXPECT_EQ(Tween::activeCount(rt), 0u);
}

TEST_F(TweenTest, DiesWithItsObject)
{
    Object& o = Object::create("light");
    auto& rect = o.addComponent<RectTransform>();
    auto tween = Tween::rotateZ(rect, 90, 1);
    bool completed = false;
    tween->onComplete([&] { completed = true; });
    steps(2);
    // A quarter of the second has passed, so the rotation is a quarter of 90.
    EXPECT_FLOAT_EQ(rect.rotation(), 22.5f);

    o.destroy();
    EXPECT_FALSE(tween->isActive()) << "dead from the moment its object is queued to go";
    steps(10); // the rect is freed: a step would touch freed memory
    EXPECT_FALSE(completed);
    EXPECT_EQ(Tween::activeCount(rt), 0u);
}

TEST_F(TweenTest, DiesWithItsTargetComponent)
{
    Object& o = Object::create("image");
    auto& image = o.addComponent<Image>();
    auto tween = Tween::fade(image, 0, 1);
    steps(4);
    EXPECT_FLOAT_EQ(image.color().a, 0.5f);
    // Only the component is destroyed here. That is enough to end the tween, while the object
    // itself stays.
    image.destroy();
    steps(10);
    EXPECT_FALSE(tween->isActive());
    EXPECT_FALSE(o.isDestroyed());
}

TEST_F(TweenTest, WaitsWhileItsObjectIsHidden)
{
    Object& parent = Object::create("parent");
    Object& o = Object::create("light", &parent);
    auto& rect = o.addComponent<RectTransform>();
    Tween::rotateZ(rect, 80, 1);
    steps(2);
    parent.setActive(false);
    // Ten steps are 1.25 s, longer than the whole tween. On return it must go on from 20 and not
    // jump ahead.
    steps(10);
    EXPECT_FLOAT_EQ(rect.rotation(), 20);
    parent.setActive(true);
    steps(2);
    EXPECT_FLOAT_EQ(rect.rotation(), 40);
}

TEST_F(TweenTest, StartsWithTheFrameAfterItsCreation)
{
    // Made inside a frame's updates, it takes no time from that frame.
    struct Starter : Component {
        Tween::Handle tween;
        float angle = 0;
        void onStart() override
        {
            tween = Tween::to([this] { return angle; }, [this](float v) { angle = v; }, 1, 1);
        }
    };
    auto& starter = Object::create("starter").addComponent<Starter>();
    // This frame runs onStart, which makes the tween, and the angle stays 0. The next frame moves
    // it by its own 0.125 s.
    steps(1);
    ASSERT_TRUE(starter.tween);
    EXPECT_FLOAT_EQ(starter.angle, 0);
    steps(1);
    EXPECT_FLOAT_EQ(starter.angle, 0.125f);
}

TEST(TweenRuntimeTest, NewRuntimeStartsClean)
{
    float value = 0;
    Tween::Handle old;
    {
        ManualClock clock;
        Runtime first(clock);
        // The handle is kept outside the scope, so the tween object can outlive its runtime. If
        // the second runtime ran it, the 0.5 s frame below would move value off 0.
        old = Tween::to([&] { return value; }, [&](float v) { value = v; }, 1, 1);
        EXPECT_EQ(Tween::activeCount(first), 1u);
    }
    ManualClock clock;
    Runtime second(clock);
    EXPECT_EQ(Tween::activeCount(second), 0u);
    clock.advance(0.5);
    second.frame();
    EXPECT_FLOAT_EQ(value, 0) << "the old process's tween never runs again";
}
