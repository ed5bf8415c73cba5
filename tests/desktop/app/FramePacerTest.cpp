#include "hosts/desktop/FramePacer.hpp"

#include "engine/MainQueue.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Tween.hpp"
#include "hosts/common/HostCore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace desktop {
namespace {

constexpr double kFrame = 1.0 / 60;
constexpr double kNever = std::numeric_limits<double>::infinity();

TEST(FramePlan, SleepsOnlyWhenNothingIsDueWithinTwoFrames)
{
    struct Case {
        const char* name;
        double dueIn;
        bool followsWakeUp;
        double at; // from the last frame
        bool asleep;
    };
    const Case cases[] = {
        {"work for the next frame", 0, false, kFrame, false},
        {"work in a frame and a half", 1.5 * kFrame, false, kFrame, false},
        {"work in a second: the frame before it", 1, false, 1 - kFrame, true},
        {"nothing due", kNever, false, kNever, true},
        {"the frame after a wake-up", kNever, true, kFrame, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePlan plan = planFrame(100, kFrame, c.dueIn, c.followsWakeUp);
        if (std::isinf(c.at)) {
            EXPECT_EQ(plan.at, c.at);
        } else {
            EXPECT_NEAR(plan.at - 100, c.at, 1e-9);
        }
        EXPECT_EQ(plan.asleep, c.asleep);
    }
}

// The engine on a manual clock with its frames where the plan puts them: a tween started
// after a long rest gets every frame of its run, and the rest before and after gets next to
// none.
TEST(FramePlan, ATweenAnimatesAtTheFrameRateAndTheRestIsSkipped)
{
    engine::ManualClock clock;
    engine::Runtime rt{clock};
    int frames = 0;
    bool followsWakeUp = false;
    auto runUntil = [&](double end) {
        while (true) {
            FramePlan plan = planFrame(clock.now(), kFrame, rt.nextDueIn(), std::exchange(followsWakeUp, false));
            if (plan.at > end + 1e-9)
                break;
            clock.advance(plan.at - clock.now());
            rt.frame();
            ++frames;
        }
        clock.advance(end - clock.now());
    };
    // What woke the loop lands after a frame of its own, as FramePacer has it.
    auto wakeUp = [&] {
        rt.frame();
        ++frames;
        followsWakeUp = true;
    };
    engine::Object::create("still");
    wakeUp();
    runUntil(10);
    EXPECT_LE(frames, 3);

    wakeUp();
    float value = 0;
    int steps = 0;
    engine::Tween::to([&] { return value; },
                      [&](float v) {
                          value = v;
                          ++steps;
                      },
                      1, 0.5);
    frames = 0;
    runUntil(20);
    EXPECT_FLOAT_EQ(value, 1);
    EXPECT_NEAR(steps, 30, 1); // half a second at 60 frames a second
    EXPECT_LE(frames, 33);
}

// Asleep with nothing due, the loop blocks until woken: a job a worker posts wakes it, and a
// frame drains it.
TEST(FramePacer, AJobFromAWorkerWakesTheSleepingLoop)
{
    int frames = 0;
    int jobs = 0;
    FramePacer* pacer = nullptr;
    FramePacer frames_([&] {
        ++frames;
        jobs += int(engine::mainQueue().drain());
        pacer->plan(host::realNow(), kFrame, engine::mainQueue().pending() ? 0 : kNever);
    });
    pacer = &frames_;
    pacer->plan(host::realNow(), kFrame, 0);
    bool gaveUp = false;
    // Only a bound on a failure: the test waits for the frames, not for this. It goes before
    // the pacer's own wake-up, so a wake-up that only it brought is not taken for the worker's.
    GSource* guard = g_timeout_source_new_seconds(20);
    g_source_set_priority(guard, G_PRIORITY_HIGH - 10);
    g_source_set_callback(guard, +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &gaveUp, nullptr);
    g_source_attach(guard, nullptr);
    while (!pacer->asleep() && !gaveUp)
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_FALSE(gaveUp);
    int before = frames;

    std::thread worker([] { engine::mainQueue().post([] {}); });
    while (jobs == 0 && !gaveUp)
        g_main_context_iteration(nullptr, TRUE);
    worker.join();
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(jobs, 1);
    EXPECT_GT(frames, before);
    g_source_destroy(guard);
    g_source_unref(guard);
}

} // namespace
} // namespace desktop
