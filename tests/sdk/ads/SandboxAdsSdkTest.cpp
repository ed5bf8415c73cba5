/*
 * Drives the sandbox ads SDK on a hand-advanced clock and checks what its listeners hear, in what
 * order and on which frame. The fixture turns listener callbacks into lines of text in one shared
 * vector, so a test compares whole event sequences and clears the vector between phases. In
 * automatic mode the answers come as frames run, so a test initialises, loads, runs about sixty
 * frames, shows, and runs one more. In manual mode the answers come from inject, inside its own
 * call. The reward callback test has its own clock and SDK, because it also needs a local server
 * and a signing key in the device facts.
 */
#include "sdk/ads/SandboxAdsSdk.hpp"

#include "engine/Runtime.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "engine/prefs/TempDir.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

using namespace engine;
using sdk::AdKind;

namespace {

// Used for both formats, which lets a test show that a unit ready as rewarded is not thereby ready
// as interstitial.
const std::string kUnit = "0123456789abcdef";

// Records every event of both formats as one line each.
struct AdsSandboxTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the runtime is built from the
    // clock, so the clock has to come first and outlive it.
    ManualClock clock;
    Runtime rt{clock};
    sdk::SandboxAdsSdk ads{sdk::AdsDeviceFacts{"DE", "other"}};
    std::vector<std::string> events;

    // The listeners capture this and write to events. gtest builds a new fixture for every test,
    // so a test starts with an empty list.
    AdsSandboxTest()
    {
        for (AdKind kind : {AdKind::Interstitial, AdKind::Rewarded}) {
            // Captured by value below, since this string ends with the loop turn while the
            // callbacks run later, as frames pass.
            std::string k = sdk::adKindName(kind);
            sdk::AdListener l;
            // A null info adds nothing to the line and an info without a format adds a question
            // mark, so the two cases stay apart in a failed comparison.
            l.onLoaded = [this, k](const std::string& u, const sdk::AdInfo* info) {
                events.push_back(k + " loaded " + u + (info ? " " + info->adFormat.value_or("?") : ""));
            };
            // Load failures are recorded by number and text, such as "-5001 SDK not initialized",
            // while display failures below are recorded by code name, such as
            // "FullscreenAdNotReady". Expected strings have to follow the form of their event.
            l.onLoadFailed = [this, k](const std::string& u, const sdk::AdError& e) {
                events.push_back(k + " load_failed " + u + " " + std::to_string(e.code) + " " + e.message);
            };
            l.onDisplayed = [this, k](const std::string& u, const sdk::AdInfo*) { events.push_back(k + " displayed " + u); };
            l.onDisplayFailed = [this, k](const std::string& u, const sdk::AdError& e, const sdk::AdInfo*) {
                events.push_back(k + " display_failed " + u + " " + sdk::adErrorCodeName(e.code));
            };
            l.onRevenuePaid = [this, k](const std::string& u, const sdk::AdInfo*) { events.push_back(k + " revenue " + u); };
            l.onRewardReceived = [this, k](const std::string& u, const sdk::AdReward&, const sdk::AdInfo*) {
                events.push_back(k + " reward " + u);
            };
            ads.setListener(kind, std::move(l));
        }
    }
    // Moves the time before running the frame, so the frame already sees it. Sixty steps make
    // about one second of game time, and no real waiting is involved.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }
    // Thirty frames give the SDK half a second to come up. A failed ASSERT here returns only from
    // this helper, so the calling test would still run on and report further failures.
    void initialise()
    {
        ads.initializeSdk();
        frames(30);
        ASSERT_TRUE(ads.isInitialized());
    }
};

TEST_F(AdsSandboxTest, ComesUpOnALaterFrameWithTheDevicesCountryAndGeography)
{
    struct Case {
        std::string geography;
        sdk::ConsentFlowUserGeography expected;
    };
    // Unknown is what the configuration holds before initialisation; none of the cases expects it
    // afterwards.
    for (const Case& c : {Case{"other", sdk::ConsentFlowUserGeography::Other}, Case{"gdpr", sdk::ConsentFlowUserGeography::Gdpr},
             Case{"", sdk::ConsentFlowUserGeography::Other}}) {
        SCOPED_TRACE(c.geography);
        // A separate SDK per case, because the device facts are given at construction. It advances
        // with the fixture's runtime, while the fixture's own SDK stays uninitialised.
        sdk::SandboxAdsSdk sandbox{sdk::AdsDeviceFacts{"JP", c.geography}};
        std::optional<sdk::SdkConfiguration> seen;
        // Copies the configuration out, so that it can be checked after the frames; if the handler
        // does not run, the optional stays empty and the ASSERT below stops the test.
        sandbox.setSdkInitializedHandler([&](const sdk::SdkConfiguration& configuration) { seen = configuration; });
        sandbox.setSdkKey("k");
        sandbox.setUserId("udid-1");
        sandbox.initializeSdk();
        // Nothing may have changed when initializeSdk returns. A caller that needs the country has
        // to wait for the handler rather than read the configuration straight after the call.
        EXPECT_FALSE(sandbox.isInitialized());
        EXPECT_EQ(sandbox.configuration().countryCode, "");
        EXPECT_EQ(sandbox.configuration().consentFlowUserGeography, sdk::ConsentFlowUserGeography::Unknown);
        frames(30);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(sandbox.isInitialized());
        EXPECT_EQ(seen->countryCode, "JP");
        EXPECT_EQ(sandbox.configuration().consentFlowUserGeography, c.expected);
        EXPECT_EQ(sandbox.userId(), "udid-1");
    }
}

TEST_F(AdsSandboxTest, LoadFillsAfterAboutASecondAndShowIsDisplayedOnTheNextFrame)
{
    initialise();
    ads.loadAd(AdKind::Rewarded, kUnit);
    // 59 steps of 1/60 are about 0.983 seconds, so the fill is still due; the single step further
    // down reaches one second, and the advert must arrive on exactly that frame.
    frames(59);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(ads.isAdReady(AdKind::Rewarded, kUnit));
    frames(1);
    EXPECT_EQ(events, std::vector<std::string>{"rewarded loaded " + kUnit + " REWARDED"});
    EXPECT_TRUE(ads.isAdReady(AdKind::Rewarded, kUnit));
    EXPECT_FALSE(ads.isAdReady(AdKind::Interstitial, kUnit)) << "ready for its own format only";

    events.clear();
    // The load is spent at the call, before the display is reported, so the unit has to be loaded
    // again before another show can succeed.
    ads.showAd(AdKind::Rewarded, kUnit);
    EXPECT_TRUE(events.empty()) << "never inside the call";
    EXPECT_FALSE(ads.isAdReady(AdKind::Rewarded, kUnit)) << "the show uses the advert up";
    frames(1);
    // With no advert prompt set, the reward comes in the same frame as the display, after the
    // revenue.
    EXPECT_EQ(events, (std::vector<std::string>{"rewarded displayed " + kUnit, "rewarded revenue " + kUnit,
                          "rewarded reward " + kUnit}));
}

// A game server credits a rewarded advert once per impression, so the impression a later
// process shows is not one an earlier process showed.
TEST_F(AdsSandboxTest, EachProcessShowsCreativesOfItsOwn)
{
    // Takes an SDK through initialising, loading and showing, and returns the creative its display
    // reported. An empty result means that no creative was named, so the check on first keeps two
    // empty results from being compared.
    auto firstCreative = [this](sdk::SandboxAdsSdk& sandbox) {
        std::string creative;
        sdk::AdListener l;
        l.onDisplayed = [&creative](const std::string&, const sdk::AdInfo* info) {
            creative = info ? info->creativeIdentifier.value_or("") : "";
        };
        sandbox.setListener(AdKind::Rewarded, std::move(l));
        sandbox.initializeSdk();
        frames(30);
        sandbox.loadAd(AdKind::Rewarded, kUnit);
        frames(60);
        sandbox.showAd(AdKind::Rewarded, kUnit);
        frames(1);
        return creative;
    };
    std::string first = firstCreative(ads);
    // A second instance plays the later process. Its facts equal those of the fixture's SDK, so a
    // different creative cannot come from the device.
    sdk::SandboxAdsSdk nextProcess{sdk::AdsDeviceFacts{"DE", "other"}};
    std::string next = firstCreative(nextProcess);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, next);
}

TEST_F(AdsSandboxTest, AHostShowsTheAdvertAndItsAnswerDecidesTheReward)
{
    initialise();
    // The answers are kept rather than called inside the prompt, which leaves the advert open
    // across frames. The size of the vector also shows how often the host was asked.
    std::vector<std::function<void(sdk::SandboxAdsSdk::AdvertOutcome)>> pending;
    ads.setAdvertPrompt([&](AdKind kind, const sdk::AdInfo& advert, auto answer) {
        EXPECT_EQ(kind, AdKind::Rewarded);
        EXPECT_EQ(advert.adUnitIdentifier, kUnit);
        pending.push_back(std::move(answer));
    });
    // The refused reward comes first, so the second round also shows that an advert closed without
    // a reward does not block the next load and show.
    for (bool rewarded : {false, true}) {
        SCOPED_TRACE(rewarded);
        ads.loadAd(AdKind::Rewarded, kUnit);
        frames(60);
        events.clear();
        ads.showAd(AdKind::Rewarded, kUnit);
        frames(1);
        EXPECT_EQ(events, (std::vector<std::string>{"rewarded displayed " + kUnit, "rewarded revenue " + kUnit}));
        ASSERT_EQ(pending.size(), 1u) << "the host is asked once the advert is displayed";
        frames(30);
        // The unit has not been loaded again, so it is not ready either; the test fixes that the
        // open advert is the error reported.
        ads.showAd(AdKind::Rewarded, kUnit);
        frames(1);
        EXPECT_EQ(events.back(), "rewarded display_failed " + kUnit + " FullscreenAdAlreadyShowing")
            << "the host's advert is on screen until closed";
        events.clear();
        // The braces build the outcome from the flag. The vector is emptied afterwards so that the
        // next round can again expect exactly one prompt.
        pending.front()({rewarded});
        pending.clear();
        EXPECT_TRUE(events.empty()) << "the answer takes effect on a later frame";
        frames(1);
        // For false the list stays empty, as none of the callbacks recorded here reports an advert
        // that is closed early.
        EXPECT_EQ(events, rewarded ? std::vector<std::string>{"rewarded reward " + kUnit} : std::vector<std::string>{});
    }
}

// The network tells the game server of an advert watched to the end, signed, naming the player
// the app set; an advert closed early tells it nothing.
TEST(AdsSandboxRewardCallback, OnlyAnAdvertWatchedToTheEndIsSignedAndSentToTheGameServer)
{
    ManualClock clock;
    Runtime rt{clock};
    prefs_test::TempDir dir;
    engine::test::LoopbackServer server;
    // The server runs its handlers on threads of its own, so bodies is touched only with this
    // mutex held, here and in the test body.
    std::mutex mutex;
    std::vector<std::string> bodies;
    server.http().Post("/api/ad_reward_callback", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        bodies.push_back(req.body);
        res.set_content("{}", "application/json");
    });
    server.start();
    sdk::AdsDeviceFacts facts{"DE", "other"};
    // The address and the key have to be in the facts before the SDK is built from them.
    facts.rewardCallback = server.url("/api/ad_reward_callback");
    facts.rewardKey = sdk::storeSigningKey(dir.path());
    // The public half is kept aside to verify the signatures of what arrives at the server.
    const std::string publicKey = facts.rewardKey->publicKey;
    sdk::SandboxAdsSdk ads{facts};
    int rewards = 0;
    sdk::AdListener listener;
    listener.onRewardReceived = [&](const std::string&, const sdk::AdReward&, const sdk::AdInfo*) { ++rewards; };
    ads.setListener(AdKind::Rewarded, listener);
    std::function<void(sdk::SandboxAdsSdk::AdvertOutcome)> close;
    ads.setAdvertPrompt([&](AdKind, const sdk::AdInfo&, auto answer) { close = std::move(answer); });
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    };
    ads.setUserId("p1");
    ads.initializeSdk();
    frames(30);

    std::vector<std::string> eventIds;
    // One closed advert and two watched ones: the server must hold 0, 1 and 2 bodies after the
    // three rounds. The two watched rounds are needed to compare event ids.
    for (bool watched : {false, true, true}) {
        SCOPED_TRACE(watched);
        ads.loadAd(AdKind::Rewarded, kUnit);
        // A fill takes about sixty frames; the extra one leaves room for rounding in the summed
        // time steps.
        frames(61);
        ads.showAd(AdKind::Rewarded, kUnit);
        frames(1);
        ASSERT_TRUE(close);
        {
            // This scope releases the lock before the frame below runs. The handler needs the same
            // mutex to record a request, so holding it there would keep the request from being
            // answered.
            std::lock_guard lock(mutex);
            EXPECT_EQ(bodies.size(), eventIds.size()) << "nothing is sent while the advert is on screen";
        }
        // Empties close before calling the answer, so the ASSERT in the next round proves that the
        // host was prompted again and does not pass on an old answer.
        std::exchange(close, {})({watched});
        // The count is read directly after this frame, so the request must have reached the server
        // by the time the frame returns.
        frames(1);
        std::lock_guard lock(mutex);
        ASSERT_EQ(bodies.size(), eventIds.size() + (watched ? 1 : 0));
        if (!watched)
            continue;
        nlohmann::json body = nlohmann::json::parse(bodies.back());
        // The payload is JSON carried as a string inside the outer JSON. The signature covers its
        // exact bytes, so it is verified on the string as received, before parsing; writing the
        // parsed value out again could change the bytes.
        const std::string payload = body.at("payload").get<std::string>();
        const std::string signatureText = body.at("signature").get<std::string>();
        unsigned char signature[crypto_sign_BYTES];
        size_t size = 0;
        // Returns 0 on success. With a null end pointer, text left over after the base64 also
        // counts as a failure, so the whole signature field must decode.
        ASSERT_EQ(sodium_base642bin(signature, sizeof signature, signatureText.data(), signatureText.size(), nullptr, &size,
                      nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
        ASSERT_EQ(size, sizeof signature);
        EXPECT_EQ(crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                      reinterpret_cast<const unsigned char*>(publicKey.data())),
            0)
            << "signed with the network's key";
        nlohmann::json event = nlohmann::json::parse(payload);
        EXPECT_EQ(event.at("user_id"), "p1");
        EXPECT_EQ(event.at("ad_unit"), kUnit);
        EXPECT_EQ(event.at("reward_amount"), 1);
        eventIds.push_back(event.at("event_id").get<std::string>());
        EXPECT_FALSE(eventIds.back().empty());
    }
    EXPECT_EQ(rewards, 2);
    ASSERT_EQ(eventIds.size(), 2u);
    EXPECT_NE(eventIds[0], eventIds[1]) << "each reward is an event of its own";
}

TEST_F(AdsSandboxTest, ShowFailuresCarryTheirErrorCodes)
{
    initialise();
    const std::string other = "fedcba9876543210";
    ads.loadAd(AdKind::Interstitial, kUnit);
    ads.loadAd(AdKind::Interstitial, other);
    frames(61);
    events.clear();

    // All three shows are called before a frame runs. The first takes the screen at once, the
    // other two are refused, and the results arrive on the next frame in call order. The unit that
    // was not loaded also gets FullscreenAdAlreadyShowing, so the screen is judged before
    // readiness.
    ads.showAd(AdKind::Interstitial, kUnit);
    ads.showAd(AdKind::Interstitial, other);                // while the first is on screen
    ads.showAd(AdKind::Rewarded, "aaaaaaaaaaaaaaaa");       // never loaded
    frames(1);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "interstitial displayed " + kUnit,
                          "interstitial revenue " + kUnit,
                          "interstitial display_failed " + other + " FullscreenAdAlreadyShowing",
                          "rewarded display_failed aaaaaaaaaaaaaaaa FullscreenAdAlreadyShowing",
                      }));
    events.clear();
    // Without a prompt the first advert no longer holds the screen after its frame, so the missing
    // load is now the reason given.
    ads.showAd(AdKind::Interstitial, kUnit); // shown already
    frames(1);
    EXPECT_EQ(events, std::vector<std::string>{"interstitial display_failed " + kUnit + " FullscreenAdNotReady"});
}

TEST_F(AdsSandboxTest, LoadBeforeTheSdkIsUpFails)
{
    // Fails on the next frame instead of waiting for a later initialisation, so the caller has to
    // load again once the SDK is up.
    ads.loadAd(AdKind::Interstitial, kUnit);
    frames(1);
    EXPECT_EQ(events, std::vector<std::string>{"interstitial load_failed " + kUnit + " -5001 SDK not initialized"});
}

TEST_F(AdsSandboxTest, ManualModeAnswersOnlyInjectedEvents)
{
    ads.setAutomatic(false);
    ads.initializeSdk();
    frames(60);
    EXPECT_FALSE(ads.isInitialized());
    // Takes effect inside the call, with no frame in between, and the injected country replaces
    // the DE of the fixture's device facts.
    EXPECT_TRUE(ads.inject("init_done", {{"country", "FR"}, {"geography", "gdpr"}}));
    EXPECT_EQ(ads.configuration().countryCode, "FR");
    EXPECT_EQ(ads.configuration().consentFlowUserGeography, sdk::ConsentFlowUserGeography::Gdpr);
    EXPECT_FALSE(ads.inject("init_done", {})) << "only once";

    ads.loadAd(AdKind::Interstitial, kUnit);
    // Two seconds, twice what an automatic fill needs, to show that no timer answers the load.
    frames(120);
    EXPECT_TRUE(events.empty());
    // No kind is given, so it comes from the earlier load of this unit. No code is given either,
    // and the failure is recorded as 204. The next injection names its code as text, and NoNetwork
    // is recorded as -1009.
    EXPECT_TRUE(ads.inject("load_failed", {{"unit", kUnit}, {"message", "No Fill"}}));
    EXPECT_TRUE(ads.inject("load_failed", {{"unit", kUnit}, {"message", "down"}, {"code", "NoNetwork"}}));
    EXPECT_TRUE(ads.inject("loaded", {{"unit", kUnit}}));
    EXPECT_TRUE(ads.isAdReady(AdKind::Interstitial, kUnit));
    ads.showAd(AdKind::Interstitial, kUnit);
    frames(5);
    // One injected display yields two lines, displayed and revenue, as an automatic show does.
    EXPECT_TRUE(ads.inject("displayed", {{"unit", kUnit}}));
    EXPECT_TRUE(ads.inject("display_failed", {{"unit", kUnit}, {"code", -4205}}));
    // This unit was not loaded before; naming the kind is enough for it to be accepted.
    EXPECT_TRUE(ads.inject("loaded", {{"unit", "1111222233334444"}, {"kind", "rewarded"}}));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "interstitial load_failed " + kUnit + " 204 No Fill",
                          "interstitial load_failed " + kUnit + " -1009 down",
                          "interstitial loaded " + kUnit + " INTER",
                          "interstitial displayed " + kUnit,
                          "interstitial revenue " + kUnit,
                          "interstitial display_failed " + kUnit + " AdDisplayFailed",
                          "rewarded loaded 1111222233334444 REWARDED",
                      }));
}

TEST_F(AdsSandboxTest, InjectionsThatDoNotFitAreRefused)
{
    ads.setAutomatic(false);
    // Asks for the unit first, so the cases that name it are about their other fields: a kind that
    // does not exist, a code that is absent or unusable, or an event that inject does not take.
    ads.loadAd(AdKind::Interstitial, kUnit);
    struct Case {
        std::string event;
        nlohmann::json fields;
    };
    for (const Case& c : {
             // Empty braces make a null json, not an empty object, so inject has to refuse null
             // fields without failing on them.
             Case{"loaded", {}},
             Case{"loaded", {{"unit", "9999999999999999"}}}, // unknown unit, no kind
             Case{"loaded", {{"unit", kUnit}, {"kind", "banner"}}},
             Case{"display_failed", {{"unit", kUnit}}},
             Case{"display_failed", {{"unit", kUnit}, {"code", "Nope"}}},
             Case{"load_failed", {{"unit", kUnit}, {"code", true}}},
             Case{"closed", {{"unit", kUnit}}},
         }) {
        SCOPED_TRACE(c.event + " " + c.fields.dump());
        EXPECT_FALSE(ads.inject(c.event, c.fields));
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(AdsSandboxTest, ConsentFlagsAndCallReports)
{
    std::vector<std::string> calls;
    // The observer is global and writes to a local vector, so it is removed again below before the
    // checks and before the vector goes out of scope.
    sdk::setCallObserver([&](const std::string& s, const std::string& c, const nlohmann::json& args) {
        calls.push_back(s + "." + c + args.dump());
    });
    EXPECT_FALSE(ads.isUserConsentSet());
    ads.setSdkKey("secret-key-86");
    ads.setHasUserConsent(true);
    ads.setIsAgeRestrictedUser(false);
    ads.setDoNotSell(false);
    ads.loadAd(AdKind::Rewarded, kUnit);
    sdk::setCallObserver({});
    EXPECT_TRUE(ads.isUserConsentSet());
    EXPECT_EQ(ads.hasUserConsent(), true);
    EXPECT_EQ(ads.ageRestrictedUser(), false);
    EXPECT_EQ(ads.doNotSell(), false);
    // No frame has run, so the reports are made inside the calls themselves. The SDK key is
    // reported by its length alone, 13 characters. Json objects write their keys in sorted order,
    // which puts kind before unit.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "ads.setSdkKey{\"length\":13}",
                         "ads.setHasUserConsent{\"consent\":true}",
                         "ads.setIsAgeRestrictedUser{\"restricted\":false}",
                         "ads.setDoNotSell{\"doNotSell\":false}",
                         "ads.loadAd{\"kind\":\"rewarded\",\"unit\":\"" + kUnit + "\"}",
                     }));
}

TEST(AdErrorCodes, NamesAndNumbers)
{
    struct Case {
        int code;
        std::string name;
    };
    // Each pair is checked in both directions. A code without a name, such as -77, is written as
    // its number and has to parse back to the same value.
    for (const Case& c : {
             Case{-1, "Unspecified"}, Case{204, "NoFill"}, Case{-5001, "AdLoadFailed"},
             Case{-4205, "AdDisplayFailed"}, Case{-1000, "NetworkError"}, Case{-1001, "NetworkTimeout"},
             Case{-1009, "NoNetwork"}, Case{-23, "FullscreenAdAlreadyShowing"}, Case{-24, "FullscreenAdNotReady"},
             Case{-5601, "NoActivity"}, Case{-5602, "DontKeepActivitiesEnabled"}, Case{-77, "-77"}, Case{0, "0"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sdk::adErrorCodeName(c.code), c.name);
        EXPECT_EQ(sdk::parseAdErrorCode(c.name), c.code);
    }
    // Names are matched with their case, and a number followed by other characters is refused
    // whole rather than read as 12.
    EXPECT_EQ(sdk::parseAdErrorCode("nofill"), std::nullopt);
    EXPECT_EQ(sdk::parseAdErrorCode(""), std::nullopt);
    EXPECT_EQ(sdk::parseAdErrorCode("12x"), std::nullopt);
}

} // namespace
