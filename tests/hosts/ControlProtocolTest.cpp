/*
 * Drives a ControlProtocol over a real HostCore on a hand-moved clock and checks the events it
 * writes back. Commands go in through handle, handleLine or startLine; each frame moves the clock
 * by a thirtieth of a second and steps the core. With handle the protocol runs the frames itself,
 * through the callback given to its constructor. With startLine it only waits, and the host
 * supplies the frames one at a time through runFrame. Events collect in a vector that the tests
 * search from its end.
 */
#include "hosts/common/ControlProtocol.hpp"

#include "engine/Clock.hpp"
#include "engine/Runtime.hpp"
#include "sdk/webview/ScriptedWebView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using nlohmann::json;

// A host of its own, not the simulator: 30 frames a second and no waiting for requests.
struct ThirtyFrameHost {
    // The order of these members matters: the core is built with the clock, the protocol with the
    // core, and the protocol's callback writes into events. Destruction runs the other way round.
    engine::ManualClock clock;
    host::HostCore core;
    std::vector<json> events;
    host::ControlProtocol protocol;

    static host::HostParts parts(host::WindowPicture picture)
    {
        host::HostParts p;
        p.webViews = [] { return std::make_unique<sdk::ScriptedWebView>(); };
        p.screenshot = std::move(picture);
        return p;
    }
    explicit ThirtyFrameHost(host::WindowPicture picture = {})
        : core({}, clock, parts(std::move(picture)))
        , protocol(
              core, 1.0 / 30,
              [this](double) {
                  // The clock moves first, so that the step already sees the new frame's time.
                  clock.advance(1.0 / 30);
                  core.step();
              },
              [this](const json& e) { events.push_back(e); })
    {
        // Started only once all members exist, because the start itself writes a scene event that
        // the tests look for.
        protocol.startProcess();
    }
    // A frame of the host while no line runs, as on a real clock.
    void idleFrame()
    {
        // The frame goes through the protocol rather than straight to the core, so that a waiting
        // line can notice it and end.
        protocol.runFrame([this] {
            clock.advance(1.0 / 30);
            core.step();
        });
    }
    json last(const std::string& ev) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)["ev"] == ev)
                return *it;
        // A null json stands for "no such event". It is returned by value and not const, so
        // indexing it, as in last("scene")["name"], gives null again instead of failing.
        return nullptr;
    }
};

TEST(ControlProtocol, DrivesAnyHostOnItsOwnFrames)
{
    ThirtyFrameHost h;
    EXPECT_EQ(h.last("scene"), (json{{"ev", "scene"}, {"name", "SplashScene"}}));
    h.protocol.handle({{"do", "seconds"}, {"s", 1}});
    EXPECT_EQ(h.last("done")["frame"], 30);
    // Thirty additions of 1/30 need not sum to exactly 1.0, hence the tolerance.
    EXPECT_NEAR(h.last("done")["time"].get<double>(), 1.0, 1e-9);
    h.protocol.handle({{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 15}});
    EXPECT_TRUE(h.last("timeout").is_null());
    h.protocol.handleLine(R"({"do":"state"})");
    EXPECT_EQ(h.last("state")["scene"], "IntroScene");
    EXPECT_FALSE(h.protocol.handleLine(R"({"do":"exit"})"));
}

TEST(ControlProtocol, UntilMatchesWhatCameSinceTheLastDoneAndNothingBefore)
{
    ThirtyFrameHost h;
    // Before the first line: since the start.
    h.protocol.handle({{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "SplashScene"}}}, {"timeout", 0}});
    EXPECT_TRUE(h.last("timeout").is_null()) << "the start's own scene";

    // The host runs frames between two lines; the scene comes then.
    // (The static data comes over HTTP, on the real clock.)
    for (double giveUp = host::realNow() + 15; h.last("scene")["name"] != "IntroScene" && host::realNow() < giveUp;)
        h.idleFrame();
    ASSERT_EQ(h.last("scene")["name"], "IntroScene");
    // Noted before the command, to show below that a match already in the past costs no frame.
    long frame = h.core.runtime()->time().frameCount;
    const json untilIntro = {{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 0}};
    h.protocol.handle(untilIntro);
    EXPECT_TRUE(h.last("timeout").is_null()) << "written after the last done, before the until";
    EXPECT_EQ(h.last("done")["frame"], frame) << "no frame was needed";

    // Once another command has ended, it is in the past.
    h.protocol.handle(untilIntro);
    // The first until has written its own done since the scene came, so the same command finds
    // nothing now and its timeout of 0 ends it at once.
    EXPECT_EQ(h.last("timeout")["waiting_for"]["match"]["name"], "IntroScene");
}

TEST(ControlProtocol, AWaitingLineEndsInTheFramesOfTheHost)
{
    ThirtyFrameHost h;
    struct Case {
        const char* line;
        int frames;                // the host's frames until the line ends
        // Empty lets the script go on, 0 is the end asked for by exit, and 1 reports a failure, be
        // it a timeout, an unknown command or unreadable text.
        std::optional<int> status; // what its end says of the script
    };
    // At a thirtieth of a second per frame, 0.1 s takes 3 frames. All cases share one host, so
    // each line must leave the protocol free for the next.
    const Case cases[] = {
        {R"({"do":"frames","n":3})", 3, std::nullopt},
        {R"({"do":"seconds","s":0.1})", 3, std::nullopt},
        {R"({"do":"key","key":"back"})", 1, std::nullopt},
        {R"({"do":"state"})", 0, std::nullopt},
        {R"({"do":"exit"})", 0, 0},
        {R"({"do":"until","ev":"quit","timeout":0})", 0, 1},
        {R"({"do":"bogus"})", 0, 1},
        {"not json", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bool ended = false;
        std::optional<int> status;
        h.protocol.startLine(c.line, [&](std::optional<int> s) {
            ended = true;
            status = s;
        });
        int frames = 0;
        // The limit of 100 turns a line that never ends into a failed check instead of a hang.
        for (; !ended && frames < 100; ++frames) {
            EXPECT_TRUE(h.protocol.busy());
            h.idleFrame();
        }
        EXPECT_TRUE(ended);
        EXPECT_FALSE(h.protocol.busy());
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(status, c.status);
    }
}

TEST(ControlProtocol, AScreenshotEndsWhenTheHostHasTakenItAndItsDoneSaysHow)
{
    std::string asked;
    // Keeps the protocol's callback, so that the test decides when the picture counts as taken.
    host::PictureDone answer;
    ThirtyFrameHost h([&](const std::string& path, host::PictureDone done) {
        asked = path;
        answer = std::move(done);
    });
    struct Case {
        const char* name;
        std::optional<std::string> failed; // the host's answer
        json done;                         // what the "done" adds
        std::optional<int> status;
    };
    const Case cases[] = {
        {"saved", std::nullopt, {{"saved", true}, {"path", "shot.png"}}, std::nullopt},
        {"not saved", "the disk is full", {{"saved", false}, {"error", "the disk is full"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, last() and the count of done events would also see the previous case.
        h.events.clear();
        bool ended = false;
        std::optional<int> status;
        h.protocol.startLine(R"({"do":"screenshot","path":"shot.png"})", [&](std::optional<int> s) {
            ended = true;
            status = s;
        });
        EXPECT_EQ(asked, "shot.png");
        h.idleFrame();
        h.idleFrame();
        ASSERT_FALSE(ended) << "the line waits for the picture while the frames go on";
        answer(c.failed);
        ASSERT_TRUE(ended);
        EXPECT_EQ(status, c.status);
        json done = h.last("done");
        for (auto& [field, value] : c.done.items())
            EXPECT_EQ(done[field], value) << field;
        // An error event must be there exactly when the host's answer carried a failure text.
        EXPECT_EQ(h.last("error").is_null(), !c.failed) << h.last("error").dump();
        // The host's answer counts once.
        answer(c.failed);
        EXPECT_EQ(std::count_if(h.events.begin(), h.events.end(), [](const json& e) { return e["ev"] == "done"; }), 1);
    }
}

} // namespace
