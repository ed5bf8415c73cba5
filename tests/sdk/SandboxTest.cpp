/*
 * Exercises the sdk::Sandbox base through small services defined here. A service call is reported
 * to the observer, then its answer is queued with later or nextFrame and delivered when a Runtime
 * frame runs on a hand-moved clock. A Runtime has to exist before a service queues anything, and
 * time passes only through frames().
 */
#include "engine/Runtime.hpp"
#include "sdk/Sandbox.hpp"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// A toy service: ping answers pong a second later unless manual.
struct Echo : sdk::Sandbox {
    Echo() : Sandbox("echo") {}
    std::vector<std::string> answers;
    void ping()
    {
        // Reported before the mode is checked, so an observer sees the call in manual mode too.
        report("ping", {{"n", 1}});
        if (automatic())
            later(1.0, [this] { answers.push_back("pong"); });
    }
    bool inject(const std::string& event, const nlohmann::json& fields) override
    {
        if (event != "pong")
            return false;
        answers.push_back("pong " + fields.value("tag", ""));
        return true;
    }
};

void frames(ManualClock& clock, Runtime& rt, int n)
{
    for (int i = 0; i < n; ++i) {
        clock.advance(1.0 / 60);
        rt.frame();
    }
}

} // namespace

TEST(Sandbox, AnswersOnALaterFrameAfterItsDelay)
{
    ManualClock clock;
    Runtime rt(clock);
    Echo echo;
    std::vector<std::string> calls;
    sdk::setCallObserver([&](const std::string& s, const std::string& c, const nlohmann::json& args) {
        calls.push_back(s + "." + c + args.dump());
    });
    echo.ping();
    EXPECT_TRUE(echo.answers.empty());
    // 59 frames of 1/60 s make about 0.98 s, just short of the one-second delay; the next frame
    // reaches it.
    frames(clock, rt, 59);
    EXPECT_TRUE(echo.answers.empty());
    frames(clock, rt, 1);
    EXPECT_EQ(echo.answers, std::vector<std::string>{"pong"});
    EXPECT_EQ(calls, std::vector<std::string>{"echo.ping{\"n\":1}"});
    // The observer is global and refers to the local calls, so it must be removed before this test
    // returns.
    sdk::setCallObserver({});
}

TEST(Sandbox, ManualModeOnlyAnswersInjectedEvents)
{
    ManualClock clock;
    Runtime rt(clock);
    Echo echo;
    echo.setAutomatic(false);
    echo.ping();
    frames(clock, rt, 120);
    EXPECT_TRUE(echo.answers.empty());
    ASSERT_EQ(sdk::findSandbox("echo"), &echo);
    EXPECT_TRUE(sdk::findSandbox("echo")->inject("pong", {{"tag", "x"}}));
    EXPECT_FALSE(echo.inject("unknown", {}));
    EXPECT_EQ(echo.answers, std::vector<std::string>{"pong x"});
}

TEST(Sandbox, TimersDieWithTheirProcessAndTheirSandbox)
{
    ManualClock clock;
    auto echo = std::make_unique<Echo>();
    {
        // This runtime ends with the ping still waiting; two seconds on the second one must not
        // revive it.
        Runtime first(clock);
        echo->ping();
    }
    Runtime second(clock);
    frames(clock, second, 120);
    EXPECT_TRUE(echo->answers.empty());
    echo->ping();
    echo.reset();
    frames(clock, second, 120); // must not touch the destroyed sandbox
    EXPECT_EQ(sdk::findSandbox("echo"), nullptr);
}

TEST(Sandbox, AnAnswerThatThrowsEndsOnlyItself)
{
    ManualClock clock;
    Runtime rt(clock);
    int reported = 0;
    rt.onTaskError = [&](std::exception_ptr) { ++reported; };
    struct Twice : sdk::Sandbox {
        Twice() : Sandbox("twice") {}
        std::vector<std::string> answers;
        void ask()
        {
            // Queued first, so its exception comes before the second answer in the same frame.
            nextFrame([] { throw std::runtime_error("handler failed"); });
            nextFrame([this] { answers.push_back("second"); });
        }
        bool inject(const std::string&, const nlohmann::json&) override { return false; }
    } twice;
    twice.ask();
    EXPECT_NO_THROW(frames(clock, rt, 1));
    EXPECT_EQ(twice.answers, std::vector<std::string>{"second"});
    EXPECT_EQ(reported, 1);
}
