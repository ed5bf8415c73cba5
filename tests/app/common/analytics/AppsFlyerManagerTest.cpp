/*
 * Checks the AppsFlyer service from its start to the events it sends. Init starts the SDK and
 * reads the stored Mistplay mark; conversion data and deep links then fill the attribution fields
 * and may change that flag. For a Mistplay install, frames add up active play time, and a Playtime
 * event goes out when the timer passes nextEvent. The fixture keeps process, preference store and
 * SDK data folder apart, so a test can renew one and see what survives in the others.
 */
#include "app/common/analytics/AppsFlyerManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>

namespace vantrel {
namespace {

using namespace std::chrono;

struct AppsFlyerManagerTest : ::testing::Test {
    engine::ManualClock clock;
    prefs_test::TempDir dataDir;
    std::unique_ptr<engine::MemoryPrefStore> store;
    std::unique_ptr<engine::Runtime> rt;
    sdk::SandboxAppsFlyerSdk* sandbox = nullptr;

    AppsFlyerManagerTest() { newInstall(); }
    ~AppsFlyerManagerTest() override
    {
        // The SDK and the runtime go while the store still exists, and the global store pointer is
        // cleared before the member it points to is destroyed.
        sdk::setAppsFlyer(nullptr);
        rt.reset();
        engine::setPrefs(nullptr);
        resetProcessState();
    }

    // A new process on the same device: the PrefStore and the SDK's data folder stay.
    void newProcess(bool automaticSdk = true)
    {
        sdk::setAppsFlyer(nullptr);
        rt.reset();
        rt = std::make_unique<engine::Runtime>(clock);
        engine::setPrefs(store.get());
        resetProcessState();
        // The new SDK gets the same folder as the one before, which is how the attribution id
        // outlives a process.
        auto sdk = std::make_unique<sdk::SandboxAppsFlyerSdk>(sdk::AppsFlyerFacts{dataDir.path()});
        sdk->setAutomatic(automaticSdk);
        sandbox = sdk.get();
        sdk::setAppsFlyer(std::move(sdk));
    }
    void newInstall(bool automaticSdk = true)
    {
        // Only the PrefStore is new. The SDK's folder belongs to the whole test, so its id is
        // still there after a reinstall.
        store = std::make_unique<engine::MemoryPrefStore>();
        newProcess(automaticSdk);
    }

    void frame(double seconds = 1.0 / 60)
    {
        // Time moves first, so that the frame sees the step as its elapsed time.
        clock.advance(seconds);
        rt->frame();
    }
    AppsFlyerManager& manager() { return AppsFlyerManager::Instance(); }

    // Returns copies, so a caller can keep an event while the sandbox goes on recording.
    std::vector<sdk::SandboxAppsFlyerSdk::SentEvent> playtimeEvents() const
    {
        std::vector<sdk::SandboxAppsFlyerSdk::SentEvent> found;
        for (const auto& event : sandbox->events())
            if (event.name == "Playtime")
                found.push_back(event);
        return found;
    }

    // A Mistplay install, started and past its first frame.
    void startMistplayInstall()
    {
        // Written before Init, which reads the mark. The frame that follows gives the manager its
        // session and its first due time.
        store->setInt("MISTPLAY_ATTRIBUTION", 1);
        manager().Init();
        frame();
        ASSERT_TRUE(manager().IsMistPlayer);
    }
};

// Lower-case hex with the version digit 4 and a variant digit from 8 to b, the form of a random
// GUID.
const std::regex kGuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// Exactly seven decimals and a numeric offset; UTC is written +00:00, not Z.
const std::regex kRoundTrip(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{7}[+-]\d{2}:\d{2})");

TEST_F(AppsFlyerManagerTest, InitStartsTheSdkOnceWithItsSettings)
{
    std::vector<std::string> calls;
    sdk::setCallObserver([&](const std::string& s, const std::string& call, const nlohmann::json& args) {
        if (s == "appsflyer")
            calls.push_back(call + " " + args.dump());
    });
    manager().Init();
    manager().Init();
    // The observer refers to the local vector, so it has to be removed before the test returns.
    sdk::setCallObserver({});

    // The settings come before startSDK, so they are in force when the SDK starts. The second Init
    // adds no call.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(initSDK {"appId":"","devKeySet":true})",
                         R"(enableTCFDataCollection {"enable":true})",
                         "subscribeDeepLinks {}",
                         R"(setIsDebug {"debug":false})",
                         "startSDK {}",
                     }));
    EXPECT_TRUE(manager().bInit);
    EXPECT_EQ(sandbox->devKey(), Environment::appsFlyer_DevKey);
    EXPECT_TRUE(sdk::SandboxAppsFlyerSdk::isValidId(manager().UID)) << manager().UID;
    EXPECT_EQ(manager().UID, sandbox->getAppsFlyerId());
}

TEST_F(AppsFlyerManagerTest, AttributionIdStaysTheSameInTheNextProcess)
{
    manager().Init();
    std::string first = manager().UID;
    newProcess();
    EXPECT_TRUE(manager().UID.empty()) << "nothing of the service is stored";
    manager().Init();
    EXPECT_EQ(manager().UID, first);
    newInstall();
    manager().Init();
    EXPECT_EQ(manager().UID, first) << "the SDK's own folder survives a PrefStore wipe";
}

TEST_F(AppsFlyerManagerTest, MistplayFlagFollowsTheStoredMarkAtInit)
{
    struct Case {
        std::optional<int> stored;
        bool mistplay;
    };
    // Only a stored 1 counts as the mark. Another number, even a non-zero one such as 2, is
    // treated like no mark at all.
    for (Case c : {Case{std::nullopt, false}, Case{0, false}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        newInstall();
        if (c.stored)
            store->setInt("MISTPLAY_ATTRIBUTION", *c.stored);
        manager().Init();
        EXPECT_EQ(manager().IsMistPlayer, c.mistplay);
    }
}

TEST_F(AppsFlyerManagerTest, OrganicInstallLeavesTheAttributionFieldsEmpty)
{
    manager().Init();
    // Two frames with the automatic sandbox, so that its own conversion answer can arrive before
    // the fields are checked.
    frame();
    frame();
    EXPECT_EQ(manager().af_media_source, "");
    EXPECT_EQ(manager().af_campaign_id, "");
    EXPECT_FALSE(manager().IsMistPlayer);
}

TEST_F(AppsFlyerManagerTest, ConversionDataFillsAttributionAndMarksMistplay)
{
    struct Case {
        const char* data;
        const char* mediaSource;
        const char* campaign;
        bool mistplay;
    };
    // Source and campaign are taken only when af_status is exactly "Non-organic"; the deep link
    // value is looked at whatever the status, and its case must match. A missing key leaves just
    // its own field empty, as with "c2", but a null source also keeps the campaign from being
    // taken. Text that is not a JSON object changes nothing.
    const Case cases[] = {
        {R"({"af_status":"Organic","media_source":"x","campaign":"y"})", "", "", false},
        {R"({"af_status":"Non-organic","media_source":"mistplay_int","campaign":"c1"})", "mistplay_int", "c1", false},
        {R"({"af_status":"Non-organic","media_source":"fb"})", "fb", "", false},
        {R"({"af_status":"Non-organic","campaign":"c2"})", "", "c2", false},
        {R"({"af_status":"non-organic","media_source":"fb","campaign":"c"})", "", "", false},
        {R"({"af_status":"Non-organic","deep_link_value":"mistplay_install","media_source":"m"})", "m", "", true},
        {R"({"deep_link_value":"mistplay_install"})", "", "", true},
        {R"({"deep_link_value":"MISTPLAY_INSTALL"})", "", "", false},
        {R"({"af_status":"Non-organic","media_source":null,"campaign":"c"})", "", "", false},
        {"not json", "", "", false},
        {R"(["af_status","Non-organic"])", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // The SDK is manual here, so the injected data is the only conversion answer. The new
        // store also clears the mark of the previous case.
        newInstall(false);
        manager().Init();
        ASSERT_TRUE(sandbox->inject("conversion", {{"data", c.data}}));
        EXPECT_EQ(manager().af_media_source, c.mediaSource);
        EXPECT_EQ(manager().af_campaign_id, c.campaign);
        EXPECT_EQ(manager().IsMistPlayer, c.mistplay);
        // The mark is stored as well as set in memory, because the next process learns of it only
        // from the store at Init.
        EXPECT_EQ(store->getInt("MISTPLAY_ATTRIBUTION", 0), c.mistplay ? 1 : 0);
    }
}

TEST_F(AppsFlyerManagerTest, DeepLinkResultIsKeptWholeAndMayMarkMistplay)
{
    struct Case {
        bool storedBefore;
        const char* response;
        bool mistplay;
        bool storedAfter;
    };
    // Only the text "FOUND" lets the value count; the number 1 does not. The value is compared
    // without regard to case, unlike the one in conversion data. A found link without a value
    // leaves the flag as Init set it.
    const Case cases[] = {
        {false, R"({"status":"FOUND","deepLink":{"deep_link_value":"mistplay_install"}})", true, true},
        {false, R"({"status":"FOUND","deepLink":{"deep_link_value":"MistPlay_INSTALL"}})", true, true},
        // Another found value switches play time off for the process; the mark stays stored.
        {true, R"({"status":"FOUND","deepLink":{"deep_link_value":"summer_sale"}})", false, true},
        {true, R"({"status":"FOUND","deepLink":{}})", true, true},
        {true, R"({"status":"NOT_FOUND"})", true, true},
        {false, R"({"status":"ERROR","error":"TIMEOUT","deepLink":{"deep_link_value":"mistplay_install"}})", false, false},
        {false, R"({"status":1,"deepLink":{"deep_link_value":"mistplay_install"}})", false, false},
        {true, "garbage", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        newInstall(false);
        if (c.storedBefore)
            store->setInt("MISTPLAY_ATTRIBUTION", 1);
        manager().Init();
        ASSERT_TRUE(sandbox->inject("deeplink", {{"response", c.response}}));
        // The response is kept as it came, even when it cannot be read or reports an error.
        EXPECT_EQ(manager().af_deeplink_value, c.response);
        EXPECT_EQ(manager().IsMistPlayer, c.mistplay);
        EXPECT_EQ(store->getInt("MISTPLAY_ATTRIBUTION", 0), c.storedAfter ? 1 : 0);
    }
}

TEST_F(AppsFlyerManagerTest, EventsWithAnEmptyNameAreDroppedAndValuesKeepTheirOrder)
{
    OrderedMap<std::string, std::string> values;
    // Inserted in an order that is not alphabetical, so a container that sorts its keys would be
    // noticed in the comparison below.
    values["item"] = "coin";
    values["price"] = "5";
    values["amount"] = "1";
    // Both forms drop an empty name. Init has not run in this test, so sending does not depend on
    // it.
    manager().SendEvent("");
    manager().SendEvent("", values);
    manager().SendEvent("app_launch");
    manager().SendEvent("buy", values);
    manager().setCustomerUserId("777");

    using Sent = sdk::SandboxAppsFlyerSdk::SentEvent;
    EXPECT_EQ(sandbox->events(),
        (std::vector<Sent>{{"app_launch", {}}, {"buy", {{"item", "coin"}, {"price", "5"}, {"amount", "1"}}}}));
    EXPECT_EQ(sandbox->customerUserId(), "777");
}

TEST_F(AppsFlyerManagerTest, EachProcessGetsItsOwnSessionOnItsFirstFrame)
{
    EXPECT_EQ(manager().sessionId, "");
    frame();
    std::string first = manager().sessionId;
    EXPECT_TRUE(std::regex_match(first, kGuid)) << first;
    // One interval ahead of the timer, which still stands at 0.
    EXPECT_EQ(manager().nextEvent, 300.0f);
    frame();
    EXPECT_EQ(manager().sessionId, first);
    newProcess();
    // Fetches the instance before the frame, as the first check does above, so that it exists to
    // receive its first frame.
    manager();
    frame();
    EXPECT_TRUE(std::regex_match(manager().sessionId, kGuid));
    EXPECT_NE(manager().sessionId, first);
}

TEST_F(AppsFlyerManagerTest, NonMistplayInstallNeverSendsPlaytime)
{
    manager().Init();
    frame();
    // 700 s would cover two intervals of 300 s, and activity is reported every 30 s, so the
    // missing Mistplay flag is all that holds the timer at 0.
    for (int second = 0; second < 700; ++second) {
        if (second % 30 == 0)
            manager().setUserActivity();
        for (int i = 0; i < 60; ++i)
            frame();
    }
    EXPECT_TRUE(playtimeEvents().empty());
    EXPECT_EQ(manager().timer, 0.0f);
}

TEST_F(AppsFlyerManagerTest, PlaytimeIsSentEachTimeActivePlayPassesAnotherInterval)
{
    startMistplayInstall();
    double activeSeconds = 0;
    // Far enough in the past that the first turn of the loop reports activity at once.
    double lastReport = -1000;
    std::vector<double> sentAt;
    while (sentAt.size() < 2) {
        double now = rt->time().time;
        // Every 30 s stays well inside the minute after which play counts as ended, so the timer
        // runs without a gap.
        if (now - lastReport >= 30) {
            manager().setUserActivity();
            lastReport = now;
        }
        // Timer, due time and event count are read before the frame, to tell on exactly which
        // frame an event went out and what it was measured against.
        float before = manager().timer;
        float due = manager().nextEvent;
        std::size_t sent = playtimeEvents().size();
        frame();
        activeSeconds += 1.0 / 60;
        if (playtimeEvents().size() != sent) {
            SCOPED_TRACE(sentAt.size());
            EXPECT_LE(before, due) << "not a frame late";
            EXPECT_GT(manager().timer, due);
            // The next event is due 300 s after the timer value at sending, not after the old due
            // time, so a small overshoot moves the later events along.
            EXPECT_FLOAT_EQ(manager().nextEvent, manager().timer + 300);
            sentAt.push_back(activeSeconds);
        }
        // Ends the loop if events stop coming; two intervals need only about 600 s.
        ASSERT_LT(activeSeconds, 1000) << "no play-time event";
    }
    // The 32-bit timer drifts from the exact sum by a few frames over ten minutes.
    EXPECT_NEAR(sentAt[0], 300, 0.5);
    EXPECT_NEAR(sentAt[1], 600, 0.5);

    auto event = playtimeEvents().front();
    // The values are sent in this order, and the session is the id the manager drew on its first
    // frame.
    ASSERT_EQ(event.values.size(), 3u);
    EXPECT_EQ(event.values[0].first, "TimeStamp");
    EXPECT_TRUE(std::regex_match(event.values[0].second, kRoundTrip)) << event.values[0].second;
    EXPECT_EQ(event.values[1], (std::pair<std::string, std::string>{"Session", manager().sessionId}));
    EXPECT_EQ(event.values[2], (std::pair<std::string, std::string>{"EventVersion", "2"}));
}

TEST_F(AppsFlyerManagerTest, PlayTimeStopsAfterAMinuteWithoutActivity)
{
    startMistplayInstall();
    manager().setUserActivity();
    // 90 s of frames after one report of activity: the first 60 count, the last 30 do not. The two
    // frames of tolerance below allow for how the edges fall.
    for (int i = 0; i < 90 * 60; ++i)
        frame();
    EXPECT_FALSE(manager().active);
    float stopped = manager().timer;
    EXPECT_NEAR(stopped, 60, 2.0 / 60);
    for (int i = 0; i < 60 * 60; ++i)
        frame();
    // Compared exactly, since an inactive player must not add even one frame.
    EXPECT_EQ(manager().timer, stopped);

    manager().setUserActivity();
    for (int i = 0; i < 10 * 60; ++i)
        frame();
    EXPECT_TRUE(manager().active);
    // The timer goes on from where it stopped, so play time adds up across breaks: about 60 s plus
    // the 10 just played.
    EXPECT_NEAR(manager().timer, stopped + 10, 2.0 / 60);
}

TEST_F(AppsFlyerManagerTest, FrozenGameTimeKeepsThePlayerActiveWhileRealTimeCounts)
{
    startMistplayInstall();
    // With the scale at 0 game time stands still. The minute without activity is measured in it
    // and never ends, while the play timer adds real time, so all 120 s count.
    rt->setTimeScale(0);
    manager().setUserActivity();
    for (int i = 0; i < 120 * 60; ++i)
        frame();
    EXPECT_TRUE(manager().active);
    EXPECT_NEAR(manager().timer, 120, 2.0 / 60);
}

TEST_F(AppsFlyerManagerTest, GoingToTheBackgroundOrComingBackEndsActivity)
{
    startMistplayInstall();
    // Both directions end activity, so coming back does not resume counting until the player acts
    // again.
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "to the background" : "back");
        manager().setUserActivity();
        frame();
        rt->setPaused(paused);
        // Checked before another frame runs: the change takes effect inside setPaused.
        EXPECT_FALSE(manager().active);
        float timer = manager().timer;
        frame();
        EXPECT_EQ(manager().timer, timer);
    }
}

TEST(AppsFlyerTimeStamp, RoundTripFormWithSevenDecimalsAndTheOffset)
{
    struct Case {
        sys_time<nanoseconds> when;
        long offset;
        const char* text;
    };
    const auto may1 = sys_days{2024y / May / 1} + 13h + 4min + 5s;
    // The offset moves the shown time and can change the day: 13:04:05 less 14 h is 23:04:05 on 30
    // April, and the leap day's last second plus 1 h falls on 1 March. Decimals are cut and not
    // rounded, so 999999999 ns stays .9999999 and does not carry into the next second.
    const Case cases[] = {
        {may1 + 123456789ns, 9 * 3600, "2024-05-01T22:04:05.1234567+09:00"},
        {may1 + 123456789ns, 0, "2024-05-01T13:04:05.1234567+00:00"},
        {may1 + 123456789ns, -(3 * 3600 + 1800), "2024-05-01T09:34:05.1234567-03:30"},
        {may1 + 123456789ns, 5 * 3600 + 45 * 60, "2024-05-01T18:49:05.1234567+05:45"},
        {may1, -14 * 3600, "2024-04-30T23:04:05.0000000-14:00"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999999999ns, 3600,
            "2024-03-01T00:59:59.9999999+01:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The clock's own tick must be at least as fine as 100 ns, as it is in libstdc++, or the
        // cast would lose digits the expected texts contain.
        auto when = time_point_cast<system_clock::duration>(c.when);
        EXPECT_EQ(AppsFlyerManager::RoundTripTimeStamp(when, c.offset), c.text);
    }
}

TEST(AppsFlyerTimeStamp, LocalFormUsesTheDevicesZone)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. The optional keeps an unset
    // variable apart from an empty one.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", "VTZ-9", 1); // nine hours east of UTC, no summer time
    ::tzset();
    auto when = time_point_cast<system_clock::duration>(sys_days{2024y / May / 1} + 13h + 250ms);
    std::string local = AppsFlyerManager::RoundTripTimeStamp(when);
    // The zone applies to the whole process, so it is put back before the result is checked, and
    // tzset makes the change take effect.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(local, "2024-05-01T22:00:00.2500000+09:00");
}

TEST(AppsFlyerGuid, IsARandomVersionFourGuid)
{
    std::string a = AppsFlyerManager::NewGuid();
    std::string b = AppsFlyerManager::NewGuid();
    // 32 hex digits and four hyphens.
    EXPECT_EQ(a.size(), 36u);
    EXPECT_TRUE(std::regex_match(a, kGuid)) << a;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace vantrel
