/*
 * Runs the control protocol on a small host built here, to show that it depends on no particular
 * frame rate or program. Commands go in through handle or handleLine, the protocol calls the
 * host's step function for as many frames as it needs, and its answers come back as JSON events
 * that the test collects.
 */
#include "hosts/common/ControlProtocol.hpp"

#include "engine/Clock.hpp"
#include "engine/Runtime.hpp"
#include "sdk/webview/ScriptedWebView.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// A host of its own, not the simulator: 30 frames a second and no waiting for requests.
struct ThirtyFrameHost {
    // The order of the members matters: core takes the clock, and protocol takes core and reports
    // into events, so each has to exist before the next is constructed.
    engine::ManualClock clock;
    host::HostCore core;
    std::vector<json> events;
    host::ControlProtocol protocol;

    static host::HostParts parts()
    {
        host::HostParts p;
        p.webViews = [] { return std::make_unique<sdk::ScriptedWebView>(); };
        return p;
    }
    ThirtyFrameHost()
        : core({}, clock, parts())
        , protocol(
              core, 1.0 / 30,
              [this](double) {
                  // Time moves before the step, so the frame already sees its new time.
                  clock.advance(1.0 / 30);
                  core.step();
              },
              [this](const json& e) { events.push_back(e); })
    {
        protocol.startProcess();
    }
    json last(const std::string& ev) const
    {
        // Searches from the newest event back; null means that none of this kind has come.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)["ev"] == ev)
                return *it;
        return nullptr;
    }
};

TEST(ControlProtocol, DrivesAnyHostOnItsOwnFrames)
{
    ThirtyFrameHost h;
    EXPECT_EQ(h.last("scene"), (json{{"ev", "scene"}, {"name", "SplashScene"}}));
    h.protocol.handle({{"do", "seconds"}, {"s", 1}});
    // One second at 1/30 s a frame is 30 frames.
    EXPECT_EQ(h.last("done")["frame"], 30);
    EXPECT_NEAR(h.last("done")["time"].get<double>(), 1.0, 1e-9);
    h.protocol.handle({{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 15}});
    EXPECT_TRUE(h.last("timeout").is_null());
    h.protocol.handleLine(R"({"do":"state"})");
    EXPECT_EQ(h.last("state")["scene"], "IntroScene");
    EXPECT_FALSE(h.protocol.handleLine(R"({"do":"exit"})"));
}

} // namespace
