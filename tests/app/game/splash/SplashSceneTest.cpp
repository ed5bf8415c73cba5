/*
 * Runs the splash scene in the fixture's runtime and checks what it does from launch to hand-over,
 * along with its failure, warning and restart paths. A test sets up the device, the store or the
 * static data, loads the scene, steps frames until a condition holds, and then reads the recorded
 * calls and the singletons. The list of calls is the shared evidence: each entry has a name,
 * arguments and a frame number, and the "facebook.init" entry marks the hand-over. Tests that run
 * the scene more than once either clear that list or remember its length, so that an earlier pass
 * is not taken for the new one.
 */
#include "app/game/splash/SplashScene.hpp"

#include "app/common/device/NativeUtil.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/push/OneSignalManager.hpp"
#include "app/game/splash/LaunchFixture.hpp"
#include "support/RefusingPrefStore.hpp"

#include "engine/ui/Image.hpp"

namespace vantrel::testing {
namespace {

// 4.7 seconds of 1/60 s frames.
constexpr std::uint64_t kMinimumFrames = 282;
// The one frame that each of the two condition waits takes, and a little rounding.
constexpr std::uint64_t kSlackFrames = 4;

struct SplashSceneTest : LaunchFixture {
    // The scene exists when this returns, so a test can change its members or read what building
    // it did before the first frame runs.
    void launch() { rt->loadSceneNow("SplashScene"); }

    // Dereferences the lookup unchecked, so call it only while a splash scene is loaded.
    SplashScene& splash() { return *rt->findFirst<SplashScene>(); }

    // from is an index into calls, normally calls.size() noted earlier, so that only what was
    // recorded since then is counted.
    std::size_t countOf(const std::string& name, std::size_t from = 0) const
    {
        return std::count_if(calls.begin() + std::ptrdiff_t(from), calls.end(),
                             [&](const Call& c) { return c.name == name; });
    }

    // The login service was started: the hand-over happened.
    bool handedOver(std::size_t from = 0) const { return countOf("facebook.init", from) > 0; }

    // Frame of the first hand-over at or after index from. The result is 0 when there is none, and
    // callers subtract a start frame from it in unsigned arithmetic, so they assert handedOver()
    // first.
    std::uint64_t handOverFrame(std::size_t from = 0) const
    {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].name == "facebook.init")
                return calls[i].frame;
        return 0;
    }

    float fadeAlpha() { return splash().fadeImage->color().a; }
};

// The stored app_first_launch value decides between the two cases: the first run finds none and
// writes 1, the second finds the 1 and sends only the launch pair.
TEST_F(SplashSceneTest, FirstLaunchSendsFirstLaunchEventsBeforeLaunchEventsAndOnlyOnce)
{
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"appsflyer:app_first_launch", "firebase:app_first_launch",
                                                  "appsflyer:app_launch", "firebase:app_launch"}));
    EXPECT_EQ(store->getInt("app_first_launch", 0), 1);
    EXPECT_TRUE(LoginManager::Instance().IsFirstLaunch);

    // The next launch of the installation is not a first one.
    calls.clear();
    // The calls were cleared before this because handedOver() would otherwise find the first run's
    // entry and end the wait at once.
    newProcess();
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"appsflyer:app_launch", "firebase:app_launch"}));
    EXPECT_FALSE(LoginManager::Instance().IsFirstLaunch);
}

TEST_F(SplashSceneTest, FirstLaunchFlagThatCannotBeStoredLeavesTheHandOverGoingOn)
{
    testsupport::RefusingPrefStore refusing(*store, {"app_first_launch"});
    engine::setPrefs(&refusing);
    // Puts the real store back even when an ASSERT leaves the test early. It is declared after
    // refusing and so destroyed before it, which means the global preference pointer never refers
    // to a dead object.
    struct Restore {
        engine::MemoryPrefStore* store;
        ~Restore() { engine::setPrefs(store); }
    } restore{store.get()};
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    // Not counted as the first launch here; the next launch that can store the flag is.
    EXPECT_EQ(events(), (std::vector<std::string>{"appsflyer:app_launch", "firebase:app_launch"}));
    EXPECT_EQ(store->getInt("app_first_launch", 0), 0);
    // The refusal is swallowed by the launch but not lost: it must be reported once, as a
    // non-fatal error with the store's own message.
    std::vector<std::string> recorded;
    for (const auto& c : calls)
        if (c.name == "firebase.recordNonFatal")
            recorded.push_back(c.args.value("message", std::string()));
    EXPECT_EQ(recorded, std::vector<std::string>{testsupport::RefusingPrefStore::kRefusal});
    // Calling the login callback by hand shows that the hand-over was complete and not merely
    // started.
    LoginManager::Instance().cbLoginReq();
    frame();
    EXPECT_EQ(activeScene(), "IntroScene");
}

TEST_F(SplashSceneTest, StartBringsUpTheServicesInOrder)
{
    launch();
    frame();
    // Only these names are picked out of the calls, so other calls may come between them. A
    // missing, repeated or misplaced one makes the lists differ.
    std::vector<std::string> wanted = {"firebase.checkAndFixDependenciesAsync", "ads.setSdkInitializedHandler",
                                       "ads.setSdkKey", "ads.setUserId", "ads.initializeSdk", "appsflyer.initSDK"};
    std::vector<std::string> seen;
    for (const auto& c : calls)
        if (std::find(wanted.begin(), wanted.end(), c.name) != wanted.end())
            seen.push_back(c.name);
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ(firstCall("ads.setSdkKey")->args.value("length", 0), 86);
    // The advertising id is read first and becomes the advert SDK's user id.
    EXPECT_EQ(Environment::UDID, "adid-7");
    EXPECT_EQ(firstCall("ads.setUserId")->args.value("userId", std::string()), "adid-7");
    EXPECT_EQ(rt->app().targetFrameRate, 60);
    EXPECT_TRUE(rt->app().runInBackground);
    EXPECT_EQ(rt->screen().sleepTimeout, engine::Screen::kNeverSleep);
    EXPECT_FALSE(NativeUtil::CountryCode.empty());

    ASSERT_TRUE(framesUntil([&] { return ads->isInitialized(); }));
    frame();
    // Comparing with an optional holding false tells an explicit "no" apart from a flag that was
    // never set.
    EXPECT_EQ(ads->ageRestrictedUser(), std::optional<bool>(false));
    EXPECT_EQ(ads->doNotSell(), std::optional<bool>(false));
    EXPECT_EQ(ads->mediationDebuggerShown(), 0);
}

TEST_F(SplashSceneTest, FirstCountryQueryAlreadyAsksTheAdvertSdk)
{
    // Neither the SIM nor the device settings know the country; the advert SDK is up early.
    deviceFacts.countryNative = "";
    newProcess();
    NativeUtil::maxConfigCountryCode = nullptr; // as in a fresh process
    // The SDK is brought up before the scene is loaded, so the scene's first query can already get
    // an answer from it. The single frame after launch leaves no room for a later retry.
    ads->initializeSdk();
    ASSERT_TRUE(framesUntil([&] { return ads->isInitialized(); }));
    launch();
    frame();
    EXPECT_EQ(NativeUtil::CountryCode_Max, "KR");
    EXPECT_EQ(NativeUtil::CountryCode, "KR");
}

TEST_F(SplashSceneTest, MediationDebuggerOpensOnceTheAdvertSdkIsUpWhenTheSceneAsks)
{
    launch();
    // Set between loading and the first frame, before the advert SDK has reported that it is up.
    // The wait below is bounded at 120 frames, two seconds at 60 per second.
    splash().m_bShowMediationDebugger = true;
    ASSERT_TRUE(framesUntil([&] { return ads->mediationDebuggerShown() > 0; }, 120));
    EXPECT_EQ(ads->mediationDebuggerShown(), 1);
}

TEST_F(SplashSceneTest, SplashCarriesTheDeepLinkAndPushServicesFromTheStart)
{
    rt->app().absoluteURL = "vantrel://open?countrycode=JP&disable_cache=true";
    launch();
    // The opening address is handled while the scene is built, before the country is queried.
    EXPECT_EQ(NativeUtil::CountryCode, "JP");
    EXPECT_EQ(store->getInt("JS_CACHE_CLEAR", 0), 1);
    frame();
    // Checked again after a frame, because the scene's own country query must not overwrite the
    // country that the link gave.
    EXPECT_EQ(NativeUtil::CountryCode, "JP");
    EXPECT_EQ(firstCall("push.initialize")->args.value("app_id", std::string()), Environment::oneSignal_AppID);

    // Another pass of the splash keeps the one push service of the process.
    rt->loadScene("SplashScene");
    frames(3);
    // Counted over both passes, as calls is not cleared in between.
    EXPECT_EQ(callNames("push.initialize").size(), 1u);
    EXPECT_NE(rt->findFirst<OneSignalManager>(), nullptr);
}

TEST_F(SplashSceneTest, HandOverComesNoEarlierThan4Point7SecondsWhenStaticDataIsEarly)
{
    launch();
    // The static data's answer is in before the first frame, so it is applied at once.
    ASSERT_TRUE(awaitWorker());
    frame();
    const std::uint64_t startFrame = frameCount();
    ASSERT_TRUE(framesUntil([] { return Environment::m_isStaticLoaded; }, 5));
    EXPECT_LT(frameCount() - startFrame, 10u);

    // Half-way: the image has faded up and stays up until the last fade.
    frames(int(0.5 * 60 + 1.2 * 60) + 2 - int(frameCount() - startFrame));
    EXPECT_FLOAT_EQ(fadeAlpha(), 1.0f);
    EXPECT_FALSE(handedOver());

    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    std::uint64_t waited = handOverFrame() - startFrame;
    // With 282 and 4 slack frames the hand-over has to fall 282 to 286 frames after startFrame.
    EXPECT_GE(waited, kMinimumFrames);
    EXPECT_LE(waited, kMinimumFrames + kSlackFrames);
    EXPECT_FLOAT_EQ(fadeAlpha(), 0.0f);
    EXPECT_TRUE(shown("fadeImage")) << "the image stays shown after the last fade";
    EXPECT_EQ(staticRequests, 1);
}

TEST_F(SplashSceneTest, StaticDataFailureShowsTheNetworkPopupAndItsOkQuits)
{
    staticDataOk = false;
    launch();
    ASSERT_TRUE(framesUntil([&] { return !topPopupText().empty(); }));
    EXPECT_EQ(topPopupText(), "Network connection unstable.\nCheck your network and try again\n\n");
    EXPECT_TRUE(shown("fadeImage"));

    // Runs 342 frames, one second past the time a good launch needs, to show that the elapsed time
    // alone does not cause a hand-over after a failure.
    frames(int(kMinimumFrames + 60));
    EXPECT_FALSE(handedOver());
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(activeScene(), "SplashScene");
    EXPECT_FALSE(quitRequested);

    pressPopupOk();
    EXPECT_TRUE(quitRequested);
}

TEST_F(SplashSceneTest, StalledStaticDataEndsInTheNetworkPopupAsAFailedOne)
{
    engine::test::StalledServer stalled;
    Environment::staticDataFrontURL = stalled.url("/static.json");
    // Here the failure has to come from the request's own timeout, and 200 ms keeps the real time
    // spent waiting short.
    Environment::requestTimeout = std::chrono::milliseconds(200);
    launch();
    ASSERT_TRUE(framesUntil([&] { return !topPopupText().empty(); }));
    EXPECT_EQ(topPopupText(), "Network connection unstable.\nCheck your network and try again\n\n");
    EXPECT_FALSE(handedOver());
    pressPopupOk();
    EXPECT_TRUE(quitRequested);
}

TEST_F(SplashSceneTest, WithoutWebViewTheWarningFollowsTheFullSequenceAndComingBackRunsItAgain)
{
    deviceFacts.webViewAvailable = false;
    newProcess();
    launch();
    frame();
    const std::uint64_t startFrame = frameCount();
    EXPECT_FALSE(shown("webviewWarn"));
    ASSERT_TRUE(framesUntil([&] { return shown("webviewWarn"); }));
    // The missing web view is not announced early: the warning waits for the same 282 frames as a
    // hand-over.
    EXPECT_GE(frameCount() - startFrame, kMinimumFrames);
    EXPECT_FALSE(shown("fadeImage"));
    EXPECT_FALSE(handedOver());
    EXPECT_TRUE(events().empty()) << "no launch event without a web view";

    // Going to the background does nothing; the panel's buttons lead to the store and the settings.
    rt->setPaused(true);
    EXPECT_TRUE(shown("webviewWarn"));
    EXPECT_TRUE(click("btnGotoStore"));
    EXPECT_EQ(openedUrls, std::vector<std::string>{"market://details?id=com.google.android.webview"});
    EXPECT_TRUE(click("btnGotoSetting"));
    EXPECT_EQ(device->actionCalls(), std::vector<std::string>{"gotoNotificationSetting"});

    // The player installed the web view and came back: the whole sequence, fades included, again.
    deviceFacts.webViewAvailable = true;
    // Registers the native classes again with the changed facts; device then refers to the new
    // registration, so calls recorded by the old one are no longer seen through it.
    device = sdk::registerDesktopNativeClasses(deviceFacts);
    rt->setPaused(false);
    // No frame has run since the resume, so the panel is hidden and the image reset to transparent
    // within setPaused(false) itself.
    EXPECT_FALSE(shown("webviewWarn"));
    EXPECT_TRUE(shown("fadeImage"));
    EXPECT_FLOAT_EQ(fadeAlpha(), 0.0f);
    const std::uint64_t backFrame = frameCount();
    // 60 frames are fewer than the 102 the image needs to be fully up, so the check asks only that
    // the fade has begun.
    frames(60);
    EXPECT_GT(fadeAlpha(), 0.0f);
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    EXPECT_GE(handOverFrame() - backFrame, kMinimumFrames);
    // The blocked pass sent nothing and did not use up the first launch, so both pairs appear now,
    // once each.
    EXPECT_EQ(events(), (std::vector<std::string>{"appsflyer:app_first_launch", "firebase:app_first_launch",
                                                  "appsflyer:app_launch", "firebase:app_launch"}));
}

TEST_F(SplashSceneTest, SecondPassSkipsWhatIsUpAndStillTakesTheFullTime)
{
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    std::string country = NativeUtil::CountryCode;
    LinkTempInfo& link = LoginManager::Instance().linkTempInfo;
    // Leftovers of an account merge that asked for the restart; the new pass has to clear them.
    link.restart_merge = true;
    link.restart_merge_account = "fb_asid";

    // A restart of the flow in the same process.
    rt->loadScene("SplashScene");
    frame();
    std::size_t from = calls.size();
    const std::uint64_t startFrame = frameCount();
    frame();
    EXPECT_FALSE(link.restart_merge);
    EXPECT_EQ(link.restart_merge_account, "");
    ASSERT_TRUE(framesUntil([&] { return handedOver(from); }));
    // Static data and services are already there, yet the pass may not be shorter than 282 frames.
    EXPECT_GE(handOverFrame(from) - startFrame, kMinimumFrames);

    for (const char* repeated : {"ads.setSdkKey", "ads.initializeSdk", "ads.setUserId", "ads.setSdkInitializedHandler",
                                 "firebase.checkAndFixDependenciesAsync", "appsflyer.initSDK",
                                 "ads.setIsAgeRestrictedUser"}) {
        SCOPED_TRACE(repeated);
        EXPECT_EQ(countOf(repeated, from), 0u);
    }
    // Counts both passes: the second one uses the static data that the first one downloaded.
    EXPECT_EQ(staticRequests, 1);
    EXPECT_EQ(NativeUtil::CountryCode, country);
    // This process sent the first-launch events, so nothing is sent again.
    std::vector<Call> later(calls.begin() + std::ptrdiff_t(from), calls.end());
    EXPECT_TRUE(std::none_of(later.begin(), later.end(), [](const Call& c) {
        return c.name == "appsflyer.sendEvent" || c.name == "firebase.logEvent";
    }));
}

TEST_F(SplashSceneTest, PassAfterAFailedStoreStartsTheStoreAgain)
{
    paymentRows.push_back({{"id", "coin_1"}, {"instant_market", ""}, {"canvas_market", ""},
                           {"aos_market", "aos.coin1"}, {"ios_market_stage", "ios.coin1.stage"},
                           {"ios_market_live", "ios.coin1"}, {"live", "ON"}});
    // The cast is unchecked and relies on the fixture having installed the sandbox store.
    auto* storeSdk = static_cast<sdk::SandboxStoreSdk*>(sdk::storeOrNull());
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    ASSERT_EQ(countOf("store.initialize"), 1u);
    // A copy, so it stays valid while calls grows during the later passes.
    nlohmann::json catalogue = firstCall("store.initialize")->args;
    ASSERT_TRUE(storeSdk->inject("init_failed", {}));

    // The game scene's network popup brings the player back here.
    auto pass = [&] {
        rt->loadScene("SplashScene");
        frame();
        std::size_t from = calls.size();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void and this lambda returns the index.
        EXPECT_TRUE(framesUntil([&] { return handedOver(from); }));
        return from;
    };
    std::size_t from = pass();
    ASSERT_EQ(countOf("store.initialize", from), 1u);
    auto again = std::find_if(calls.begin() + std::ptrdiff_t(from), calls.end(),
                              [](const Call& c) { return c.name == "store.initialize"; });
    // The retry has to offer the same products although the static data is not requested again.
    EXPECT_EQ(again->args, catalogue);
    ASSERT_TRUE(storeSdk->inject("init_ok", {}));
    EXPECT_TRUE(IAPManager::Instance().isInit);

    // A store that is up is left alone.
    from = pass();
    EXPECT_EQ(countOf("store.initialize", from), 0u);
    EXPECT_EQ(staticRequests, 1);
}

TEST_F(SplashSceneTest, ProcessThatSentNoFirstLaunchSendsLaunchOnEveryPass)
{
    // Marks the installation as launched before, so this process never sends first-launch events.
    // That is the difference from the second-pass test above, where having sent them silences the
    // later pass.
    store->setInt("app_first_launch", 1);
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    rt->loadScene("SplashScene");
    frame();
    std::size_t from = calls.size();
    ASSERT_TRUE(framesUntil([&] { return handedOver(from); }));
    // The list spans both passes: one launch pair from each.
    EXPECT_EQ(events(), (std::vector<std::string>{"appsflyer:app_launch", "firebase:app_launch",
                                                  "appsflyer:app_launch", "firebase:app_launch"}));
}

TEST_F(SplashSceneTest, HandOverInstallsTheThreeLoginCallbacks)
{
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    LoginManager& login = LoginManager::Instance();

    // The scene change takes effect on the next frame, hence a frame() after each of these two
    // callbacks. The failure popup further down is there without one.
    login.cbLoginReq();
    frame();
    EXPECT_EQ(activeScene(), "IntroScene");
    login.cbLoginComplete();
    frame();
    EXPECT_EQ(activeScene(), "InGameScene");

    login.cbLoginFailed("user cancelled login");
    EXPECT_EQ(topPopupText(), "LOGIN FAILED\n\nuser cancelled login");
    EXPECT_FALSE(quitRequested);
    pressPopupOk();
    EXPECT_TRUE(quitRequested);
}

TEST_F(SplashSceneTest, NoSilentLoginOpensTheLoginScene)
{
    launch();
    ASSERT_TRUE(framesUntil([&] { return handedOver(); }));
    // Reports the login service as ready with no login to resume, which leads to the login scene
    // without any callback being called by the test.
    fb->inject("init_done", {});
    frame();
    EXPECT_EQ(scenes, (std::vector<std::string>{"SplashScene", "IntroScene"}));
}

// FadeOut raises alpha to 1 and FadeIn lowers it to 0, the reverse of what the names suggest for
// the image. A fade already at its end value has nothing to animate and has to call back before it
// returns.
TEST_F(SplashSceneTest, FadeStartingAtItsTargetEndsInTheSameFrame)
{
    launch();
    frame();
    engine::Image& image = *splash().fadeImage;
    struct Case {
        const char* name;
        float alpha;
        bool up;
    };
    for (const Case& c : {Case{"fade out at 1", 1.0f, true}, Case{"fade in at 0", 0.0f, false}}) {
        SCOPED_TRACE(c.name);
        // The scene's own sequence is still active here, but no frame runs between this line and
        // the checks, so it cannot touch the colour.
        image.setColor({0.2f, 0.4f, 0.6f, c.alpha});
        int called = 0;
        if (c.up)
            splash().FadeOut(1.2f, [&] { ++called; });
        else
            splash().FadeIn(1.2f, [&] { ++called; });
        EXPECT_EQ(called, 1);
        EXPECT_EQ(image.color(), (engine::Color{0.2f, 0.4f, 0.6f, c.alpha}));
    }
}

TEST_F(SplashSceneTest, FadeChangesOnlyAlphaAndCallsBackOnceAtTheEnd)
{
    launch();
    frame();
    engine::Image& image = *splash().fadeImage;
    // Ends the scene's own sequence, whose fades would otherwise change the same alpha during the
    // frames below.
    rt->findFirst<SplashScene>()->stopAllTasks();
    image.setColor({0.2f, 0.4f, 0.6f, 0.0f});
    int called = 0;
    // Half a second is 30 frames: after 20 the fade is still under way, after 40 it is over and
    // has had 10 frames in which a second callback would show.
    splash().FadeOut(0.5f, [&] { ++called; });
    frames(20);
    EXPECT_EQ(called, 0);
    EXPECT_GT(image.color().a, 0.0f);
    EXPECT_LT(image.color().a, 1.0f);
    frames(20);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(image.color(), (engine::Color{0.2f, 0.4f, 0.6f, 1.0f}));
}

} // namespace
} // namespace vantrel::testing
