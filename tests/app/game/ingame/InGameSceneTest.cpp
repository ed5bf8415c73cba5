#include "InGameFixture.hpp"

#include "app/common/ui/AppTrackingTransparencyPopup.hpp"
#include "app/game/common/FullScreenWebView.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::testing {
namespace {

using Scripts = std::vector<std::string>;
using InGameSceneTest = InGameFixture;

// Compared with the whole popup text, so a change to the popup's wording must be made here too.
constexpr const char* kNetworkError = "Please check your network connection.";

// A loopback port with nothing listening on it.
int closedPort()
{
    // The port field stays zero, so bind lets the system pick a free port and getsockname reads
    // back which one. The socket never listens and is closed before returning, so a later
    // connection to that port is refused at once instead of waiting for a timeout.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is held in network byte order. On a little-endian machine port 8080 would read as
    // 36895 without the conversion.
    return ntohs(address.sin_port);
}

// An object that does not exist counts as inactive, so a false result does not prove that the
// object is there.
bool isActive(engine::Runtime& rt, const char* name)
{
    engine::Object* object = rt.find(name);
    return object && object->activeInHierarchy();
}

TEST_F(InGameSceneTest, SetsUpTheWebViewBeforeTheFirstLoad)
{
    guestRecord();
    start();
    frame();
    ASSERT_NE(view(), nullptr);
    std::vector<std::string> names;
    for (auto& op : view()->operations())
        names.push_back(op.name);
    // The list is exact and in order, so a load operation slipping in during this first frame
    // would fail the test.
    EXPECT_EQ(names, (std::vector<std::string>{"frame", "background_color", "back_key", "scroll_bars", "scroll_bars"}))
        << "the load waits for the store";
    EXPECT_EQ(view()->frame(), (engine::Rect{0, 0, 1080, 1920}));
    for (const char* scheme : {"vantrel", "logevent", "accountlinkage", "applogin"})
        EXPECT_TRUE(view()->hasUrlScheme(scheme)) << scheme;
    EXPECT_FALSE(sdk::WebView::webContentsDebuggingEnabled());
    EXPECT_EQ(sdk::WebView::logLevel(), sdk::WebViewLogLevel::Off);
    EXPECT_TRUE(sdk::WebView::allowAutoPlay());
    EXPECT_TRUE(sdk::WebView::allowInlinePlay());
    EXPECT_TRUE(isActive(rt(), "objLoading"));
    EXPECT_FALSE(isActive(rt(), "WebView"));

    // Parameters are compared as dumped JSON, which pins their order and types as well as their
    // values.
    auto events = callsTo("firebase.logEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "app_start_login");
    EXPECT_EQ(events[0]["parameters"].dump(), R"([["udid","udid-1"]])");
}

TEST_F(InGameSceneTest, HoldsTheTrackingPopupPlacedWithIt)
{
    guestRecord();
    start();
    frame();
    ASSERT_NE(scene()->ATTPopup, nullptr);
    // Compares addresses: the scene must hold the very component placed in it, not another of the
    // same type.
    EXPECT_EQ(scene()->ATTPopup, rt().findFirst<AppTrackingTransparencyPopup>());
    EXPECT_EQ(scene()->ATTPopup->object().name(), "ATTPopup");
}

TEST_F(InGameSceneTest, FrameKeepsThePageBelowATopNotch)
{
    rt().screen().safeArea = {0, 0, 1080, 1800}; // the top 120 pixels are the notch
    guestRecord();
    start();
    frame();
    ASSERT_NE(view(), nullptr);
    // The safe area counts y from the bottom of the screen and the view's frame from the top. With
    // a height of 1800 starting at 0, the frame begins at 1920 - 1800 = 120.
    EXPECT_EQ(view()->frame(), (engine::Rect{0, 120, 1080, 1800}));
}

TEST_F(InGameSceneTest, PageLoadedIsShownWithoutTransition)
{
    guestRecord();
    startAndShow();
    EXPECT_FALSE(isActive(rt(), "objLoading"));
    EXPECT_TRUE(isActive(rt(), "WebView"));
    EXPECT_TRUE(view()->isDisplayed());
    EXPECT_EQ(PopupManager::Instance().topPopup(), nullptr);
}

TEST_F(InGameSceneTest, PageThatFailsClosesTheWebViewAndOffersTheSplash)
{
    // Another host on loopback: a page there is shown with 200 but gets no bridge.
    GamePageServer elsewhere;
    server.redirectMovedTo(elsewhere.base() + "/");
    struct Case {
        const char* name;
        // A path appended to the test server's address. Empty selects a closed port instead.
        std::string host;
        // The exact messages expected at the crash reporter. Ordinary load failures record
        // nothing; only the page that ended on another origin does.
        std::vector<std::string> nonFatals;
    };
    const Case cases[] = {
        {"HTTP 404", "/missing", {}},
        {"connection refused", "", {}},
        {"redirected to another origin", "/moved",
         {"the game page ended on an untrusted origin: " + elsewhere.base()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newProcess(sdk::PushPermission::Authorized, false);
        calls.clear();
        if (c.host.empty())
            Environment::vantrelURL = "http://127.0.0.1:" + std::to_string(closedPort());
        else
            Environment::vantrelURL = server.base() + c.host;
        guestRecord();
        start();
        frame();
        // Kept as a plain pointer because view() no longer leads to the page once the scene has
        // let go of it.
        sdk::ScriptedWebView* page = view();
        ASSERT_NE(page, nullptr);
        // The view's owner goes with the failed page; holding it keeps the view readable.
        std::shared_ptr<engine::Object> keepView;
        for (const auto& root : rt().roots())
            if (root->name() == InGameScene::kWebViewObjectName)
                keepView = root;
        ASSERT_NE(keepView, nullptr);
        // Waits for the condition rather than for a number of frames, since the outcome comes over
        // a real loopback connection.
        ASSERT_TRUE(pumpUntil([&] { return page->isDestroyed(); }));
        EXPECT_EQ(scene()->webView, nullptr);
        EXPECT_FALSE(isActive(rt(), "objLoading"));
        EXPECT_EQ(topPopupText(), kNetworkError);
        std::vector<std::string> recorded;
        for (const auto& args : callsTo("firebase.recordNonFatal"))
            recorded.push_back(args.value("message", std::string()));
        EXPECT_EQ(recorded, c.nonFatals);

        // Late notices find no web view and go nowhere; the services carry on.
        MaxManager::Instance().cbAdLoadComplete("unit");
        IAPManager::Instance().OnATWPurchaseFailed("coin_1", "invalid request");
        IAPManager::Instance().finishPurchaseCallback("");
        IARManager::Instance().reviewRequestCallback("");
        EXPECT_TRUE(page->scripts().empty());

        PopupManager::Instance().topPopup()->OnClickOK();
        frames(2);
        EXPECT_EQ(rt().activeSceneName(), "SplashScene");
    }
}

TEST_F(InGameSceneTest, PageHiddenWhileItsTransitionRanIsClosed)
{
    guestRecord();
    start();
    ASSERT_TRUE(pumpUntil([this] { return view() && !view()->isLoading() && !loads().empty(); }));
    // The page asks for itself again while it is being shown: the loading indicator hides it,
    // and the new load is still out when the transition ends.
    server.holdPages(true);
    view()->navigate("vantrel://goto_game");
    frames(70);
    server.holdPages(false);
    EXPECT_EQ(view(), nullptr);
    EXPECT_EQ(topPopupText(), kNetworkError);
}

TEST_F(InGameSceneTest, BackKeyGoesToThePageOnRelease)
{
    guestRecord();
    startAndShow();
    frames(5);
    EXPECT_TRUE(view()->scripts().empty());
    // Only the release is injected, with no press before it. The idle frames above show that
    // nothing is sent without the key.
    rt().input().releaseKey(engine::Key::Escape);
    frames(2);
    EXPECT_EQ(view()->scripts(), Scripts{"ReqArdoToWebMsg('keydown', '27');"});
}

TEST_F(InGameSceneTest, PageWhoseProcessEndsIsLoadedAgainOnceAMinute)
{
    guestRecord();
    startAndShow();
    // Copied now, because the view's address becomes empty when the page process ends.
    const std::string page = view()->url();
    ASSERT_FALSE(page.empty());
    sdk::ScriptedWebView* shown = view();
    // The failure closes the view; holding its owner keeps it readable.
    std::shared_ptr<engine::Object> keepView;
    for (const auto& root : rt().roots())
        if (root->name() == InGameScene::kWebViewObjectName)
            keepView = root;
    auto reloads = [shown] {
        int n = 0;
        for (auto& op : shown->operations())
            n += op.name == "reload";
        return n;
    };
    // Ends the page process and waits until the same address is back and has finished loading. A
    // failed ASSERT in here leaves only the lambda, not the test.
    auto endAndRecover = [&] {
        shown->endPageProcess();
        EXPECT_TRUE(shown->url().empty());
        ASSERT_TRUE(pumpUntil([&] { return shown->url() == page && !shown->isLoading(); }));
    };

    endAndRecover();
    EXPECT_EQ(reloads(), 1);
    // The page that came back has the bridge again.
    rt().input().releaseKey(engine::Key::Escape);
    frames(2);
    EXPECT_EQ(shown->scripts(), Scripts{"ReqArdoToWebMsg('keydown', '27');"});

    // A minute later an end is a first end again.
    clock.advance(kPageProcessEndWindow + 1);
    frame();
    endAndRecover();
    EXPECT_EQ(reloads(), 2);
    EXPECT_EQ(topPopupText(), "");

    // A second end within the minute: the page is given up.
    frames(30);
    // Thirty frames are about half a second, so the last end still counts. The number of reloads
    // stays at 2 and the view is destroyed.
    shown->endPageProcess();
    frames(2);
    EXPECT_EQ(reloads(), 2);
    EXPECT_TRUE(shown->isDestroyed());
    EXPECT_EQ(topPopupText(), kNetworkError);
}

TEST_F(InGameSceneTest, RewardNotificationOpenedInTheBackgroundReloadsThePage)
{
    guestRecord();
    startAndShow();
    const std::string reward = "https://x.example/open?link=reward&id=3";

    rt().setPaused(true);
    // Both notices arrive while paused, but only the one whose link is a reward may cause a load.
    // After resuming there is exactly one, and it carries the second address.
    ASSERT_TRUE(push->inject("opened", {{"title", "Gift"}, {"url", "https://x.example/open?link=news"}}));
    ASSERT_TRUE(push->inject("opened", {{"title", "Gift"}, {"url", reward}}));
    rt().setPaused(false);
    ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));
    ASSERT_EQ(loads().size(), 1u);
    // The & on both sides pins the whole value, so a cut or lengthened address would not match.
    EXPECT_NE(loads()[0].find("&launchurl=" + b64(reward) + "&"), std::string::npos) << loads()[0];
    EXPECT_TRUE(isActive(rt(), "objLoading"));
}

TEST_F(InGameSceneTest, NotificationOpenedInTheForegroundDoesNothingHere)
{
    guestRecord();
    startAndShow();
    // Someone else hears notifications while the app is in front.
    push->addNotificationOpenedHandler([](const sdk::PushOpenedResult&) {});
    ASSERT_TRUE(push->inject("opened", {{"title", "Gift"}, {"url", "https://x.example/open?link=reward"}}));
    // A notice kept for later would bring its reload on this resume, so the pause and resume prove
    // that it was dropped.
    rt().setPaused(true);
    rt().setPaused(false);
    frames(5);
    EXPECT_TRUE(loads().empty());
}

TEST_F(InGameSceneTest, PermissionChangeIsToldByName)
{
    guestRecord();
    startAndShow();
    // The status arrives as a number and reaches the page as a name: 2 becomes 'Authorized'.
    ASSERT_TRUE(push->inject("permission", {{"current", 2}, {"previous", 0}}));
    EXPECT_EQ(view()->scripts(), Scripts{"appleDeviceNotificationPermissionCallback('Authorized');"});
}

TEST_F(InGameSceneTest, StoreThatNeverInitialisesEndsInTheNetworkPopup)
{
    newProcess(sdk::PushPermission::Authorized, false, false);
    guestRecord();
    start();
    // Stops ten frames short of the limit, counting 60 frames a second, and checks that nothing
    // has happened yet. The twenty frames further down then end ten frames past it.
    frames(int(InGameScene::kStoreInitWaitSeconds * 60) - 10);
    EXPECT_EQ(PopupManager::Instance().topPopup(), nullptr);
    EXPECT_TRUE(isActive(rt(), "objLoading"));
    frames(20);
    EXPECT_EQ(topPopupText(), kNetworkError);
    EXPECT_EQ(view(), nullptr);
    EXPECT_TRUE(server.targets().empty());
}

TEST_F(InGameSceneTest, StoreThatInitialisesLateStillLoadsThePage)
{
    newProcess(sdk::PushPermission::Authorized, false, false);
    guestRecord();
    start();
    // Ten seconds at 60 frames a second, which must stay below kStoreInitWaitSeconds for the late
    // start to count.
    frames(600);
    ASSERT_TRUE(storeSdk->inject("init_ok", {}));
    ASSERT_TRUE(pumpUntil([this] { return view() && view()->isShown(); }));
    EXPECT_EQ(PopupManager::Instance().topPopup(), nullptr);
}

TEST_F(InGameSceneTest, RecordsWithoutAPageEndInTheNetworkPopup)
{
    struct Case {
        const char* name;
        LoginInfo record;
    };
    // The second record has an id and a token, yet the process starts with no Facebook login to
    // match them.
    const Case cases[] = {
        {"empty uid", LoginInfo{"aos_audid", "", "", ""}},
        {"Facebook site without a Facebook login", LoginInfo{"fb_asid", "audid-7", "token", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newProcess(sdk::PushPermission::Authorized, false);
        Environment::loginInfo = c.record;
        start();
        frames(5);
        EXPECT_EQ(topPopupText(), kNetworkError);
        EXPECT_EQ(view(), nullptr);
    }
    // Checked after the loop, so it covers both records: neither may cause a single request.
    EXPECT_TRUE(server.targets().empty());
}

TEST_F(InGameSceneTest, NetworkPopupIsShownOnceAtATime)
{
    // Entries of the stack can be null, so its size would not give the number of popups really
    // there.
    auto livePopups = [] {
        const auto& stack = PopupManager::Instance().m_Popup;
        return std::count_if(stack.begin(), stack.end(), [](const POPUPINFO& p) { return p.get() != nullptr; });
    };
    struct Case {
        const char* name;
        bool fbLoggedIn;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"two profile requests failing after goto_game", true,
         [this] {
             startAndShow();
             view()->navigate("vantrel://goto_game");
             view()->navigate("vantrel://goto_game");
             // Both profile requests are still open here, so logging out makes both fail, and the
             // two failures must share one popup.
             fb->logOut();
             frames(60);
         }},
        {"a reward notification opened while the popup is up", false,
         [this] {
             start();
             frames(5);
             ASSERT_EQ(topPopupText(), kNetworkError);
             rt().setPaused(true);
             ASSERT_TRUE(push->inject("opened", {{"title", "Gift"}, {"url", "https://x.example/open?link=reward"}}));
             rt().setPaused(false);
             frames(60);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newProcess(sdk::PushPermission::Authorized, c.fbLoggedIn);
        // A popup left by the case before would spoil the count.
        PopupManager::Instance().CloseAll();
        Environment::loginInfo = LoginInfo{"fb_asid", "audid-7", "fb-token", ""};
        if (c.fbLoggedIn)
            store.setString("FBID", fb->currentAccessToken()->userId);
        c.act();
        EXPECT_EQ(topPopupText(), kNetworkError);
        EXPECT_EQ(livePopups(), 1);
    }
}

TEST_F(InGameSceneTest, ReviewAndPurchaseSlotsLeadToThisScene)
{
    guestRecord();
    startAndShow();
    IAPManager::Instance().OnATWRestorePurchase(true);
    IAPManager::Instance().OnATWPurchaseResult("77", "{\"a\":1}");
    IARManager::Instance().reviewRequestCallback(b64("PlayStoreNotFound"));
    MaxManager::Instance().cbAdShowComplete("unit", "aW1w");
    MaxManager::Instance().cbAdExpired("unit");
    // One script for each call, in call order. The receipt {"a":1} is encoded here to
    // eyJhIjoxfQ==, while the review result and aW1w arrive encoded and pass through unchanged. An
    // expired advert is reported as a show that ended with -10.
    EXPECT_EQ(view()->scripts(), (Scripts{"purchaseCallbackRestorePurchase('True');",
                                          "puchaseCallbackResult('77', 'eyJhIjoxfQ==');",
                                          "appReviewResult('UGxheVN0b3JlTm90Rm91bmQ=');",
                                          "adShowCallback('unit', '0', 'aW1w');", "adShowCallback('unit', '-10', '');"}));
}

TEST_F(InGameSceneTest, ProfilePictureIsTheGraphHostLink)
{
    newProcess(sdk::PushPermission::Authorized, true);
    guestRecord();
    startAndShow();
    scene()->showFacebookInfo();
    EXPECT_EQ(view()->scripts(),
              Scripts{"setPicture('https://graph.facebook.com/" + fb->currentAccessToken()->userId + "/picture');"});
}

TEST_F(InGameSceneTest, DestroyedSceneLeavesThePushServiceAlone)
{
    guestRecord();
    startAndShow();
    rt().setPaused(true);
    // Cleared so that only the calls made while the scene is torn down are counted. Each
    // registration must be taken back exactly once, or the service would be left with a handler of
    // a scene that is gone.
    calls.clear();
    rt().loadScene("SplashScene");
    frames(2);
    EXPECT_EQ(callsTo("push.removePermissionObserver").size(), 1u);
    EXPECT_EQ(callsTo("push.removeNotificationOpenedHandler").size(), 1u);
}

} // namespace
} // namespace vantrel::testing
