#include "engine/FrameTimer.hpp"
#include "engine/MainQueue.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/Task.hpp"
#include "engine/ui/Tween.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr double kNever = std::numeric_limits<double>::infinity();

struct Still : Component {};

struct Spinner : Component {
    int updates = 0;
    void onUpdate() override { ++updates; }
};

struct Waiter : Component {
    double seconds = 0;
    bool done = false;
    void onStart() override { startTask(wait()); }
    Task wait()
    {
        co_await WaitSeconds(seconds);
        done = true;
    }
};

struct FrameDueTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    int frames = 0;

    void frame()
    {
        clock.advance(kFrame);
        rt.frame();
        ++frames;
    }
    // A host that skips the frames with nothing to do: over `seconds`, a frame at the frame
    // rate while one is due at once, else the clock runs on to the next due time.
    void runFor(double seconds)
    {
        double end = clock.now() + seconds;
        while (clock.now() + kFrame <= end + 1e-9) {
            double due = rt.nextDueIn();
            if (due > kFrame) {
                double wait = std::min(due, end - clock.now()) - kFrame;
                if (wait <= 0 && due >= end - clock.now())
                    break;
                if (wait > 0)
                    clock.advance(wait);
            }
            frame();
        }
        if (clock.now() < end)
            clock.advance(end - clock.now());
    }
};

} // namespace

// What keeps the next frame due, each case in a process of its own.
TEST(FrameDue, NextDueFollowsWhatTheFramesHaveToDo)
{
    struct Case {
        const char* name;
        std::function<void(Runtime&)> setUp;
        bool framesFirst; // the frames that start what it set up run before the question
        double due;
    };
    const Case cases[] = {
        {"components with no update", [](Runtime&) { Object::create("o").addComponent<Still>(); }, true, kNever},
        {"a component not started yet", [](Runtime&) { Object::create("o").addComponent<Still>(); }, false, 0},
        {"a component that updates", [](Runtime&) { Object::create("o").addComponent<Spinner>(); }, true, 0},
        {"an updating component on an inactive object",
         [](Runtime&) {
             Object& o = Object::create("o");
             o.addComponent<Spinner>();
             o.setActive(false);
         },
         true, kNever},
        {"a job posted from a worker", [](Runtime&) { mainQueue().post([] {}); }, false, 0},
        {"a released key", [](Runtime& rt) { rt.input().releaseKey(Key::Escape); }, false, 0},
        {"a wait of a second: a frame at each longest step of game time",
         [](Runtime&) { Object::create("o").addComponent<Waiter>().seconds = 1; }, true, 1.0 / 3.0},
        {"a running tween", [](Runtime&) { Tween::to([] { return 0.f; }, [](float) {}, 1, 1); }, true, 0},
        {"a finished tween", [](Runtime&) { Tween::to([] { return 0.f; }, [](float) {}, 1, kFrame / 2); }, true,
         kNever},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        Runtime rt{clock};
        c.setUp(rt);
        for (int i = 0; c.framesFirst && i < 3; ++i) {
            clock.advance(kFrame);
            rt.frame();
        }
        double due = rt.nextDueIn();
        if (std::isinf(c.due)) {
            EXPECT_EQ(due, c.due);
        } else {
            EXPECT_NEAR(due, c.due, 1e-6);
        }
    }
}

// A timer's frame comes at its time; the frames before it are not needed.
TEST_F(FrameDueTest, ATimerIsDueAtItsTime)
{
    FrameTimer timer;
    bool fired = false;
    timer.later(2, [&] { fired = true; });
    frame();
    EXPECT_NEAR(rt.nextDueIn(), 2 - kFrame, 1e-9);
    runFor(2.5);
    EXPECT_TRUE(fired);
    EXPECT_LE(frames, 4);
    EXPECT_EQ(rt.nextDueIn(), kNever);
}
