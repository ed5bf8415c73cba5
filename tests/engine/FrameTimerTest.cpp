/*
 * Steps a hand-driven clock in sixtieths of a second and checks which timer callbacks have written
 * to a log, and in what order. Tests arm callbacks through one or more owners, run a known number
 * of frames through the runtime, then compare the log. The runtime's frame is what fires due
 * callbacks, so the log is stable between frames.
 */
#include "engine/FrameTimer.hpp"
#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct FrameTimerTest : ::testing::Test {
    // Declared before the runtime, which is built from it; members are initialised in declaration
    // order.
    ManualClock clock;
    Runtime rt{clock};
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }
};

// Two owners share the process's one timer list; order is the order of the calls.
TEST_F(FrameTimerTest, callbacksRunInCallOrderOnceDueAndNeverInsideTheCall)
{
    FrameTimer a;
    FrameTimer b;
    std::vector<std::string> log;
    // Three frames reach 0.05 s and four reach about 0.067 s, so this is due in the fourth.
    a.later(0.06, [&] { log.push_back("a late"); });
    b.nextFrame([&] { log.push_back("b next"); });
    a.nextFrame([&] { log.push_back("a next"); });
    EXPECT_TRUE(log.empty());
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"b next", "a next"}));
    frames(2);
    EXPECT_EQ(log.size(), 2u);
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"b next", "a next", "a late"}));
}

// Due and waiting callbacks interleaved, with more armed from inside a run: each keeps its
// place among those of its own frame.
TEST_F(FrameTimerTest, callbacksStillWaitingKeepTheirOrderWhenEarlierOnesRun)
{
    FrameTimer timer;
    std::vector<std::string> log;
    timer.nextFrame([&] {
        log.push_back("1");
        // Armed during the first frame, so it runs in the second, behind the two late callbacks
        // that were already waiting.
        timer.nextFrame([&] { log.push_back("1 again"); });
    });
    timer.later(0.03, [&] { log.push_back("2 late"); });
    timer.nextFrame([&] { log.push_back("3"); });
    timer.later(0.03, [&] { log.push_back("4 late"); });
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "3"}));
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "3", "2 late", "4 late", "1 again"}));
}

TEST_F(FrameTimerTest, cancelledOrDestroyedOwnersGetNothingEvenWhenDueInTheSameFrame)
{
    auto doomed = std::make_unique<FrameTimer>();
    FrameTimer killer;
    FrameTimer cancelled;
    FrameTimer kept;
    std::vector<std::string> log;
    // Armed before the doomed owner's callback, so it destroys that owner while the callback is
    // already due in the same frame.
    killer.nextFrame([&] { doomed.reset(); });
    doomed->nextFrame([&] { log.push_back("doomed"); });
    cancelled.nextFrame([&] { log.push_back("cancelled"); });
    cancelled.cancelAll();
    kept.nextFrame([&] { log.push_back("kept"); });
    frames(1);
    EXPECT_EQ(log, std::vector<std::string>{"kept"});

    // Cancelling drops what was armed before it; the owner can still arm new callbacks.
    cancelled.nextFrame([&] { log.push_back("after cancel"); });
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"kept", "after cancel"}));
}

} // namespace
