/*
 * Follows a scheduled push from the post to the moment it is shown, or to the reason it is not. A
 * post carries a send_after text, which is read as a point in time and compared with the device's
 * wall clock; the remaining wait then passes in frames of the runtime. The wall clock is fixed, so
 * a test decides exactly how many seconds go by, and what is shown lands in a vector of the
 * fixture. The push SDK and the REST client are process-wide, and the fixture clears both when it
 * goes.
 */
#include "engine/Runtime.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "sdk/push/PushRestApi.hpp"
#include "sdk/push/SandboxPushSdk.hpp"

#include <gtest/gtest.h>

namespace sdk {
namespace {

using engine::ManualClock;
using engine::Runtime;

// 2024-05-01 12:30:00 UTC, which the app writes as 21:30:00 in Tokyo.
constexpr std::time_t kNow = 1714566600;

// The device's wall clock stands still; the frame clock carries the wait.
PushDeviceFacts device(std::string player = "player-1")
{
    PushDeviceFacts facts{PushPermission::Authorized, true, std::move(player)};
    facts.wallClock = [] { return kNow; };
    return facts;
}

nlohmann::ordered_json localPush(const std::string& title, const std::string& sendAfter,
                                 const std::string& player = "player-1")
{
    // array() spells out that include_player_ids is a list even with a single id in it.
    return {{"headings", {{"en", title}}},
            {"contents", {{"en", title + " body"}}},
            {"include_player_ids", nlohmann::ordered_json::array({player})},
            {"send_after", sendAfter}};
}

// The clock is declared before the runtime that is built on it and so outlives it. The runtime
// sits behind a pointer so that a test can end it and start another.
struct PushScheduleTest : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<Runtime> rt = std::make_unique<Runtime>(clock);
    std::vector<ShownNotification> shown;

    void seconds(int n)
    {
        // Steps one second at a time with a frame after each, so a notification due after 10
        // seconds is met on its own frame and not skipped over in one jump.
        for (int i = 0; i < n; ++i) {
            clock.advance(1);
            rt->frame();
        }
    }

    // Posts and returns the id the service gave.
    std::string post(SandboxPushSdk& push, const nlohmann::ordered_json& options)
    {
        std::string id;
        // The callback writes to a local variable, so it has to run within the one frame below,
        // before this function returns. A refused post has no response and leaves the id empty.
        push.postNotification(options, [&](PushPostResult r) {
            if (r.response)
                id = (*r.response)["id"].get<std::string>();
        });
        rt->frame();
        return id;
    }

    SandboxPushSdk& installed(PushDeviceFacts facts = device())
    {
        auto made = std::make_unique<SandboxPushSdk>(std::move(facts));
        // Taken before ownership moves to setPush(). The reference is good until the next
        // setPush(), so a loop must call installed() again for each case.
        SandboxPushSdk& push = *made;
        setPush(std::move(made));
        push.initialize("app");
        push.setNotificationPresenter([this](const ShownNotification& n) { shown.push_back(n); });
        return push;
    }

    ~PushScheduleTest() override
    {
        // Runs before the members are destroyed, so the SDK, whose presenter writes to shown, goes
        // while shown and the runtime still exist.
        setPush(nullptr);
        setPushRest(nullptr);
    }
};

// The offset is subtracted to reach UTC: 21:30 at +09:00 and 07:00 at -05:30 are both 12:30. A
// text without an offset is read as UTC. Dates that do not exist, hour 24, trailing words and a
// zone name are refused, not rounded or ignored.
TEST(PushSendAfter, ReadsTheAppsTextAndRefusesOthers)
{
    struct Case {
        const char* text;
        std::optional<std::time_t> due;
    } cases[] = {
        {"2024-05-01 21:30:00 GMT+09:00", kNow},
        {"2024-05-01 12:30:00 GMT+00:00", kNow},
        {"2024-05-01 07:00:00 GMT-05:30", kNow},
        {"2024-05-01 12:30:00", kNow},
        {"2024-02-29 00:00:00 GMT+00:00", 1709164800},
        {"2023-02-29 00:00:00 GMT+00:00", std::nullopt},
        {"2024-05-01 24:00:00 GMT+00:00", std::nullopt},
        {"2024-05-01 21:30:00 GMT+09:00 later", std::nullopt},
        {"2024-05-01 21:30:00 UTC", std::nullopt},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pushSendAfterTime(c.text), c.due) << c.text;
}

TEST_F(PushScheduleTest, ShownOnceAtItsTimeWithWhatThePostCarried)
{
    SandboxPushSdk& push = installed();
    // 21:31:00 in Tokyo is 60 seconds after the fixed time. The checks stand on either side of it:
    // nothing new after 1 + 58 = 59 seconds, shown by second 61.
    std::string later = post(push, localPush("Bonus", "2024-05-01 21:31:00 GMT+09:00"));
    std::string now = post(push, localPush("Now", "2024-05-01 12:00:00 GMT+00:00")); // already due
    ASSERT_FALSE(later.empty());
    seconds(1);
    ASSERT_EQ(shown, (std::vector<ShownNotification>{{now, "Now", "Now body", ""}}));
    seconds(58);
    EXPECT_EQ(shown.size(), 1u);
    seconds(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (ShownNotification{later, "Bonus", "Bonus body", ""}));
    // Two more minutes show that a notification already presented does not come back.
    seconds(120);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PushScheduleTest, OnlyWhatTheDeviceWouldShowIsShown)
{
    struct Case {
        const char* name;
        std::function<void(SandboxPushSdk&)> before;
        std::string player;
        bool shown;
    } cases[] = {
        {"addressed to this device", {}, "player-1", true},
        {"addressed to another device", {}, "player-2", false},
        {"delivery switched off", [](SandboxPushSdk& p) { p.setPushEnabled(false); }, "player-1", false},
        {"permission denied", [](SandboxPushSdk& p) { p.inject("permission", {{"current", "Denied"}}); }, "player-1",
         false},
    };
    for (const Case& c : cases) {
        // The fixture lives through all the cases, so what an earlier one showed must be dropped
        // before counting.
        shown.clear();
        SandboxPushSdk& push = installed();
        if (c.before)
            c.before(push);
        // Due 10 seconds after the fixed time; the 11 seconds below pass it, so an empty list
        // means held back, not merely early.
        post(push, localPush("Bonus", "2024-05-01 21:30:10 GMT+09:00", c.player));
        seconds(11);
        EXPECT_EQ(shown.size(), c.shown ? 1u : 0u) << c.name;
    }
}

TEST_F(PushScheduleTest, AnUnreadableSendAfterIsRefusedAsTheServiceDoes)
{
    SandboxPushSdk& push = installed();
    std::optional<PushPostResult> answer;
    push.postNotification(localPush("Bonus", "soon"), [&](PushPostResult r) { answer = std::move(r); });
    seconds(2);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->response);
    EXPECT_EQ(answer->error, "Invalid date format for send_after");
    EXPECT_TRUE(shown.empty());
}

TEST_F(PushScheduleTest, ACancelTheServiceTookIsNeverShownARefusedOneStillIs)
{
    engine::test::LoopbackServer server;
    server.http().Delete(R"(/api/v1/notifications/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        // Without an app id the service turns the cancel down, and that notification must stay
        // scheduled.
        if (req.get_param_value("app_id").empty())
            res.status = 400;
        else
            res.set_content(R"({"success":true})", "application/json");
    });
    server.start();
    setPushRest(std::make_unique<PushRestApi>(server.url("/")));

    SandboxPushSdk& push = installed();
    std::string kept = post(push, localPush("Kept", "2024-05-01 21:30:30 GMT+09:00"));
    std::string cancelled = post(push, localPush("Cancelled", "2024-05-01 21:30:30 GMT+09:00"));
    std::string refused = post(push, localPush("Refused", "2024-05-01 21:30:30 GMT+09:00"));
    EXPECT_TRUE(pushRest().cancelNotification("app", cancelled).ok());
    EXPECT_FALSE(pushRest().cancelNotification("", refused).ok());
    seconds(31);
    std::vector<std::string> ids;
    for (const auto& n : shown)
        ids.push_back(n.id);
    // All three were due at second 30. The two that remain appear in the order they were posted.
    EXPECT_EQ(ids, (std::vector<std::string>{kept, refused}));
    EXPECT_FALSE(push.cancelScheduled(kept)); // already shown
}

TEST_F(PushScheduleTest, NotShownOnceTheProcessEnded)
{
    SandboxPushSdk& push = installed();
    post(push, localPush("Bonus", "2024-05-01 21:30:10 GMT+09:00"));
    // The process is replaced; its sandbox lingers until the next one installs its own.
    rt.reset();
    // The old runtime is already gone at this point. Assigning the new one directly would have
    // built it while the old one still existed.
    rt = std::make_unique<Runtime>(clock);
    seconds(20);
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace sdk
