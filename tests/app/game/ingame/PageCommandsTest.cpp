#include "InGameFixture.hpp"

#include "app/common/OneSignalManager.hpp"

namespace vantrel::testing {
namespace {

using Scripts = std::vector<std::string>;

struct PageCommands : InGameFixture {
    void SetUp() override
    {
        guestRecord();
        Environment::deeplink_value = "dl-value";
        startAndShow();
        AppsFlyerManager::Instance().af_deeplink_value = "af-dl";
    }
};

TEST_F(PageCommands, EveryCommandAnswersWithItsExactScript)
{
    struct Case {
        std::string url;
        Scripts replies;
    };
    const Case cases[] = {
        {"vantrel://purchase?productid=coin_1&ticket=", {"puchaseCallbackFailed('coin_1', 'invalid request');"}},
        {"vantrel://purchase?productid=&ticket=77", {"puchaseCallbackFailed('', 'invalid request');"}},
        {"vantrel://purchase?productid=coin_1", {}},
        {"vantrel://purchase?productid=gem_9&ticket=77", {"puchaseCallbackFailed('gem_9', 'not available for purchase');"}},
        {"vantrel://purchase_req_ready", {"purchaseAppReady('true');"}},
        {"vantrel://purchase_finish?id=tx-unknown", {"finishPurchaseCallback('no transactionID');"}},
        {"vantrel://purchase_finish?id=", {}},
        {"vantrel://purchase_pending", {"unfinishedPurchasesCallback('');"}},
        {"vantrel://purchase_restore", {}},
        {"vantrel://ad_isloaded?id=A&type=", {"adIsLoadedCallback('-1');"}},
        {"vantrel://ad_isloaded?id=&type=1", {"adIsLoadedCallback('-1');"}},
        {"vantrel://ad_isloaded?id=A&type=1", {"adIsLoadedCallback(0);"}},
        {"vantrel://ad_show?id=unknown", {"adShowCallback('1');"}},
        {"vantrel://ad_show?id=", {}},
        {"vantrel://ad_show?id=3f9a0c2e7b8d1456", {"adShowCallback('3f9a0c2e7b8d1456', 'NoFill', '');"}},
        {"vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=Reward", {"adShowCallback('9c2b4d6f8a0e1357', 'NoFill', '');"}},
        {"vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=1", {"adShowCallback('9c2b4d6f8a0e1357', 'NoFill', '');"}},
        {"vantrel://ad_show_v2?id=A&type=None", {"adShowCallback('1');"}},
        {"vantrel://ad_show_v2?id=A&type=0", {"adShowCallback('1');"}},
        {"vantrel://ad_show_v2?id=A&type=7", {"adShowCallback('1');"}},
        {"vantrel://ad_show_v2?id=A&type=reward", {}},
        {"vantrel://ad_show_v2?id=&type=1", {}},
        {"vantrel://ad_preload_state", {"adPreloadStateCallback('');"}},
        {"vantrel://get_deeplink_value", {"deeplinkResultCallback('ZGwtdmFsdWU=');"}},
        {"vantrel://get_dl_data", {"deeplinkResultCallbackV2('ZGwtdmFsdWU=','YWYtZGw=');"}},
        {"vantrel://get_af_deeplink_value", {"afDeeplinkResultCallback('YWYtZGw=');"}},
        {"vantrel://app_review", {"appReviewResult('');"}},
        {"vantrel://friends", {}},
        {"vantrel://Close", {}},
        {"vantrel://start_game", {}},
        {"vantrel://no_such_command", {}},
        {"logevent://log_growthy", {}},
        {"applogin://att_status", {"appleATTStatus('1');"}},
        {"applogin://appleDeviceNotificationPermissionStatus", {"appleDeviceNotificationPermissionStatus('Authorized');"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(send(c.url, 120), c.replies);
    }
    // Only the purchase without its ticket stopped.
    ASSERT_EQ(nonFatals.size(), 1u);
    EXPECT_NE(nonFatals[0].find("\"ticket\""), std::string::npos) << nonFatals[0];
    EXPECT_FALSE(rt().app().quitRequested());
}

TEST_F(PageCommands, RawValuesAreEscapedInTheReply)
{
    EXPECT_EQ(send("vantrel://purchase?productid=a'b%5Cc%0D%0Ad%22&ticket="),
              Scripts{"puchaseCallbackFailed('a\\'b\\\\c\\r\\nd\"', 'invalid request');"});
}

TEST_F(PageCommands, AbsentArgumentStopsOnlyThatMessage)
{
    EXPECT_EQ(send("vantrel://purchase?productid=coin_1"), Scripts{});
    ASSERT_EQ(nonFatals.size(), 1u);
    EXPECT_NE(nonFatals[0].find("ticket"), std::string::npos) << nonFatals[0];
    ASSERT_EQ(callsTo("firebase.recordNonFatal").size(), 1u);

    EXPECT_EQ(send("vantrel://nongamelinefriends?offset=0"), Scripts{});
    ASSERT_EQ(nonFatals.size(), 2u);
    EXPECT_NE(nonFatals[1].find("limit"), std::string::npos);

    calls.clear();
    EXPECT_EQ(send("logevent://log_firebase?key=level_up"), Scripts{});
    EXPECT_TRUE(callsTo("firebase.logEvent").empty());
    ASSERT_EQ(nonFatals.size(), 3u);
    EXPECT_NE(nonFatals[2].find("params"), std::string::npos);

    // Guarded commands swallow their absent keys.
    send("vantrel://requestAPI");
    send("vantrel://sendMessageLine?userkeys=a");
    EXPECT_EQ(nonFatals.size(), 3u);

    EXPECT_EQ(send("vantrel://purchase?productid=coin_1&ticket="),
              Scripts{"puchaseCallbackFailed('coin_1', 'invalid request');"});
}

TEST_F(PageCommands, PurchaseIsAnsweredWithTheTicketAndFinishedOnRequest)
{
    Scripts replies = send("vantrel://purchase?productid=coin_1&ticket=77");
    ASSERT_EQ(replies.size(), 1u);
    const std::string prefix = "puchaseCallbackResult('77', '";
    ASSERT_EQ(replies[0].rfind(prefix, 0), 0u) << replies[0];
    std::string receipt = Util::Base64Decoding(replies[0].substr(prefix.size(), replies[0].size() - prefix.size() - 3));
    EXPECT_EQ(nlohmann::json::parse(receipt).at("productID"), "coin_1");
    ASSERT_EQ(IAPManager::Instance().m_consumeList.size(), 1u);
    std::string transaction = IAPManager::Instance().m_consumeList.begin()->first;

    Scripts pending = send("vantrel://purchase_pending");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NE(pending[0], "unfinishedPurchasesCallback('');");

    EXPECT_EQ(send("vantrel://purchase_finish?id=" + transaction), Scripts{"finishPurchaseCallback('');"});
    EXPECT_EQ(send("vantrel://purchase_pending"), Scripts{"unfinishedPurchasesCallback('');"});
}

TEST_F(PageCommands, LoadedAdvertIsReportedAndCountsAsLoaded)
{
    const std::string unit = "9c2b4d6f8a0e1357";
    send("vantrel://ad_load_v2?id=" + unit + "&type=1");
    view()->clearRecords();
    ASSERT_TRUE(ads->inject("loaded", {{"unit", unit}}));
    EXPECT_EQ(view()->scripts(), Scripts{"adLoadCallback('" + unit + "', '0', '');"});
    EXPECT_EQ(send("vantrel://ad_isloaded?id=" + unit + "&type=1"), Scripts{"adIsLoadedCallback(1);"});
    // The page's type 2 is an interstitial: the rewarded unit is not loaded as one.
    EXPECT_EQ(send("vantrel://ad_isloaded?id=" + unit + "&type=2"), Scripts{"adIsLoadedCallback(0);"});

    view()->clearRecords();
    ASSERT_TRUE(ads->inject("load_failed", {{"unit", unit}, {"message", "it's gone"}}));
    EXPECT_EQ(view()->scripts(), Scripts{"adLoadCallback('" + unit + "', '1', 'it\\'s gone');"});
}

TEST_F(PageCommands, ShowAsksForTheKindEachNumberingMeans)
{
    // ad_show goes by the service's lists; ad_show_v2 by the page's number, where 1 is Reward.
    struct Case {
        std::string load, show, kind, unit;
    };
    const Case cases[] = {
        {"vantrel://ad_load?id=3f9a0c2e7b8d1456", "vantrel://ad_show?id=3f9a0c2e7b8d1456", "interstitial",
         "3f9a0c2e7b8d1456"},
        {"vantrel://ad_load?id=9c2b4d6f8a0e1357", "vantrel://ad_show?id=9c2b4d6f8a0e1357", "rewarded", "9c2b4d6f8a0e1357"},
        {"vantrel://ad_load_v2?id=9c2b4d6f8a0e1357&type=Reward", "vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=1",
         "rewarded", "9c2b4d6f8a0e1357"},
        {"vantrel://ad_load_v2?id=a1c4e6f8091b2d3c&type=2", "vantrel://ad_show_v2?id=a1c4e6f8091b2d3c&type=Interstitial",
         "interstitial", "a1c4e6f8091b2d3c"},
        {"vantrel://ad_load_v2?id=5e7d9b0a2c4f6e81&type=Interstitial", "vantrel://ad_show_v2?id=5e7d9b0a2c4f6e81&type=2",
         "interstitial", "5e7d9b0a2c4f6e81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show);
        send(c.load, 2);
        ASSERT_TRUE(ads->inject("loaded", {{"unit", c.unit}}));
        calls.clear();
        send(c.show);
        auto shows = callsTo("ads.showAd");
        ASSERT_EQ(shows.size(), 1u);
        EXPECT_EQ(shows[0]["kind"], c.kind);
        EXPECT_EQ(shows[0]["unit"], c.unit);
        ASSERT_TRUE(ads->inject("displayed", {{"unit", c.unit}}));
        frames(2);
    }
}

TEST_F(PageCommands, DeepLinkQueriesWithoutValuesSendEmptyTexts)
{
    Environment::deeplink_value.clear();
    AppsFlyerManager::Instance().af_deeplink_value.clear();
    EXPECT_EQ(send("vantrel://get_dl_data", 1), Scripts{"deeplinkResultCallbackV2('','');"});
    EXPECT_EQ(send("vantrel://get_deeplink_value", 1), Scripts{"deeplinkResultCallback('');"});
    EXPECT_EQ(send("vantrel://get_af_deeplink_value", 1), Scripts{"afDeeplinkResultCallback('');"});
}

TEST_F(PageCommands, ReadinessAskedBeforeTheStoreIsReadyIsAnsweredOnce)
{
    IAPManager& iap = IAPManager::Instance();
    iap.isReady = false;
    EXPECT_EQ(send("vantrel://purchase_req_ready"), Scripts{});
    view()->navigate("vantrel://purchase_req_ready");
    // The next initialisation ends, here with a failure: one answer for both requests.
    iap.OnInitializeFailed(sdk::InitializationFailureReason::PurchasingUnavailable, "gone");
    frames(2);
    EXPECT_EQ(view()->scripts(), Scripts{"purchaseAppReady('false');"});
}

TEST_F(PageCommands, CloseDestroysTheWebViewAndQuits)
{
    for (const char* url : {"vantrel://close", "vantrel://close/"}) {
        SCOPED_TRACE(url);
        newProcess(sdk::PushPermission::Authorized, false);
        guestRecord();
        startAndShow();
        sdk::ScriptedWebView* page = view();
        page->navigate(url);
        EXPECT_TRUE(page->isDestroyed());
        EXPECT_EQ(scene()->webView, nullptr);
        EXPECT_TRUE(rt().app().quitRequested());
    }
}

TEST_F(PageCommands, OpenUrlHandsTheDecodedAddressToTheSystem)
{
    std::vector<std::string> opened;
    rt().app().onOpenURL = [&](const std::string& url) { opened.push_back(url); };
    send("vantrel://openurl?url=market%3A%2F%2Fdetails%3Fid%3Dapp");
    send("vantrel://openurl?url=market://details?id=app");
    send("vantrel://openurl?url=");
    EXPECT_EQ(opened, (std::vector<std::string>{"market://details?id=app", "marketdetails"}));
}

TEST_F(PageCommands, PopupsShowThePageText)
{
    struct Case {
        std::string url, shown;
    };
    const Case cases[] = {
        {"vantrel://popup_common?desc=Hello+world&btn_ok=OK", "Hello world"},
        {"vantrel://popup_common?desc=A&desc=B&btn_ok=OK", "A,B"},
        {"vantrel://popup_common?desc=&btn_ok=OK", ""},
        {"vantrel://popup_common?btn_ok=OK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        send(c.url, 1);
        EXPECT_EQ(topPopupText(), c.shown);
        PopupManager::Instance().CloseAll();
        frames(1);
    }
}

TEST_F(PageCommands, ErrorPopupLeadsBackToTheSplashScene)
{
    send("vantrel://popup_error?desc=Broken&btn_ok=Retry", 1);
    ASSERT_EQ(topPopupText(), "Broken");
    PopupManager::Instance().topPopup()->OnClickOK();
    frames(2);
    EXPECT_EQ(rt().activeSceneName(), "SplashScene");
}

TEST_F(PageCommands, ScriptErrorOfThePageClosesItWithTheNetworkPopup)
{
    sdk::ScriptedWebView* page = view();
    page->navigate("vantrel://on_js_error");
    EXPECT_TRUE(page->isDestroyed());
    EXPECT_EQ(topPopupText(), "Please check your network connection.");
    PopupManager::Instance().topPopup()->OnClickOK();
    frames(2);
    EXPECT_EQ(rt().activeSceneName(), "SplashScene");
}

TEST_F(PageCommands, UpdateFrameAppliesTheStartRectangleAgain)
{
    rt().screen().safeArea = {0, 0, 100, 100};
    send("vantrel://updateframe", 1);
    EXPECT_EQ(view()->operations(), (std::vector<sdk::ScriptedWebView::Operation>{{"frame", "0,0,1080,1920"}}));
}

TEST_F(PageCommands, TestExceptionOnlyAgainstTheReviewHost)
{
    send("vantrel://firebase_test_exception", 1);
    EXPECT_TRUE(nonFatals.empty());
    Environment::vantrelURL = Environment::baseURL_REVIEW;
    send("vantrel://firebase_test_exception", 1);
    EXPECT_EQ(nonFatals, std::vector<std::string>{"test exception please ignore"});
}

TEST_F(PageCommands, LogoutQuitsOnlyWhenAsked)
{
    struct Case {
        std::string url;
        bool quits;
    };
    for (const Case& c : {Case{"vantrel://logout?close=1", true}, Case{"vantrel://logout", false},
                          Case{"vantrel://logout?close=0", false}}) {
        SCOPED_TRACE(c.url);
        newProcess(sdk::PushPermission::Authorized, false);
        guestRecord();
        store.setString("UID", "user-1");
        startAndShow();
        send(c.url, 2);
        EXPECT_EQ(rt().app().quitRequested(), c.quits);
        EXPECT_EQ(rt().activeSceneName(), c.quits ? "InGameScene" : "SplashScene");
        EXPECT_FALSE(store.hasKey("UID"));
    }
}

TEST_F(PageCommands, DeleteAccountClearsTheCacheAndQuits)
{
    sdk::ScriptedWebView* page = view();
    page->navigate("vantrel://delete_account");
    ASSERT_FALSE(page->operations().empty());
    EXPECT_EQ(page->operations()[0].name, "clean_cache");
    EXPECT_TRUE(rt().app().quitRequested());
}

TEST_F(PageCommands, AnalyticsCommandsPassThePageValues)
{
    send("vantrel://user_info?id=user-9", 1);
    EXPECT_EQ(store.getString("UID", ""), "user-9");
    ASSERT_EQ(callsTo("firebase.setUserId").size(), 1u);
    EXPECT_EQ(callsTo("appsflyer.setCustomerUserId").back()["id"], "user-9");

    send("vantrel://appsflyer?event=buy&item=coin&price=5", 1);
    auto events = callsTo("appsflyer.sendEvent");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["name"], "buy");
    EXPECT_EQ(events.back()["values"], nlohmann::json::parse(R"([["item","coin"],["price","5"]])"));

    send("logevent://log_firebase?key=level_up&params=", 1);
    send("logevent://log_firebase?key=level_up&params=%7B%22level%22%3A3%2C%22name%22%3A%22x%22%7D", 1);
    auto logged = callsTo("firebase.logEvent");
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[logged.size() - 2]["name"], "level_up");
    EXPECT_TRUE(logged[logged.size() - 2]["parameters"].empty());
    EXPECT_EQ(logged.back()["parameters"].dump(), R"([["level","3"],["name","x"]])") << logged.back().dump();
}

TEST_F(PageCommands, FacebookEventsNeedTheirNumbers)
{
    struct Case {
        std::string url;
        std::size_t appEvents, purchases;
    };
    const Case cases[] = {
        {"logevent://log_facebook?key=tap&valueToSum=2&params=", 1, 0},
        {"logevent://log_facebook?key=tap&valueToSum=&params=", 0, 0},
        {"logevent://log_facebook?key=purchase&valueToSum=1&params=%7B%22value%22%3A%222.5%22%7D", 0, 0},
        {"logevent://log_facebook?key=purchase&valueToSum=1&params=%7B%22value%22%3A%222.5%22%2C%22currency%22%3A%22USD%22%7D",
         1, 1},
        {"logevent://log_facebook?key=purchase&valueToSum=1&params=%7B%22value%22%3A%22x%22%2C%22currency%22%3A%22USD%22%7D",
         1, 0},
        {"logevent://log_facebook?key=tap&valueToSum=1&params=not-json", 0, 0},
        {"logevent://log_facebook?key=tap&valueToSum=nan&params=", 0, 0},
        {"logevent://log_facebook?key=tap&valueToSum=inf&params=", 0, 0},
        {"logevent://log_facebook?key=tap&valueToSum=-0.25&params=", 1, 0},
        {"logevent://log_facebook?key=purchase&valueToSum=1&params=%7B%22value%22%3A%22NaN%22%2C%22currency%22%3A%22USD%22%7D",
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        calls.clear();
        send(c.url, 1);
        EXPECT_EQ(callsTo("facebook.logAppEvent").size(), c.appEvents);
        EXPECT_EQ(callsTo("facebook.logPurchase").size(), c.purchases);
    }
    EXPECT_TRUE(nonFatals.empty());
}

TEST_F(PageCommands, LocalPushIsScheduledUnderItsTagAfterTheReset)
{
    OneSignalManager::m_localPush["old"] = localPushInfo{"T", "old"};
    calls.clear();
    send("vantrel://localnoti?title=T&msg=M&time_sec=60&tag=&reset=", 1);
    EXPECT_TRUE(OneSignalManager::m_localPush.empty()) << "the pushes tagged T go first";
    EXPECT_EQ(push->posts().size(), 1u);

    send("vantrel://localnoti?title=T&msg=M&time_sec=soon&tag=A&reset=1", 1);
    EXPECT_EQ(push->posts().size(), 1u);
    EXPECT_EQ(nonFatals.size(), 1u);

    send("vantrel://setting?push=2", 1);
    EXPECT_FALSE(store.hasKey("PUSH"));
    send("vantrel://setting?push=0", 1);
    EXPECT_EQ(store.getInt("PUSH", -1), 0);
    send("vantrel://setting?push=1", 1);
    EXPECT_EQ(store.getInt("PUSH", -1), 1);
}

TEST_F(PageCommands, LocalPushRemovesByTagThenSchedulesUnderIt)
{
    struct Case {
        std::string query;
        std::vector<std::string> cancelled; // push ids, in the order cancelled
        std::string scheduledTag;           // "" when nothing is scheduled
        bool stops;
    };
    const Case cases[] = {
        {"title=T&msg=M&time_sec=60&tag=&reset=", {"p-T"}, "T", false},
        {"title=T&msg=M&time_sec=60&tag=A&reset=0", {}, "A", false},
        {"title=T&msg=M&time_sec=60&tag=A&reset=1", {"p-A"}, "A", false},
        {"title=T&msg=M&time_sec=soon&tag=A&reset=1", {"p-A"}, "", true},
        {"title=T&msg=M&time_sec=1.5&tag=A&reset=1", {"p-A"}, "", true},
        {"title=T&msg=M&time_sec=%2B60&tag=A&reset=0", {}, "A", false},
        {"title=T&msg=M&time_sec=%2B&tag=A&reset=0", {}, "", true},
        {"title=&msg=M&time_sec=60&tag=A&reset=1", {}, "", false},
        {"title=T&msg=M&time_sec=&tag=A&reset=1", {}, "", false},
        {"title=T&msg=M&time_sec=60&tag=A", {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        OneSignalManager::m_localPush.clear();
        OneSignalManager::m_localPush["p-T"] = localPushInfo{"T", "p-T"};
        OneSignalManager::m_localPush["p-A"] = localPushInfo{"A", "p-A"};
        calls.clear();
        std::size_t posts = push->posts().size();
        std::size_t stops = nonFatals.size();

        send("vantrel://localnoti?" + c.query, 1);
        std::vector<std::string> cancelled;
        for (const nlohmann::json& call : callsTo("push.restCancelNotification"))
            cancelled.push_back(call["id"]);
        EXPECT_EQ(cancelled, c.cancelled);
        for (const std::string& id : c.cancelled)
            EXPECT_FALSE(OneSignalManager::m_localPush.contains(id)) << id;
        EXPECT_EQ(nonFatals.size() - stops, c.stops ? 1u : 0u);
        if (c.scheduledTag.empty()) {
            EXPECT_EQ(push->posts().size(), posts);
            continue;
        }
        ASSERT_EQ(push->posts().size(), posts + 1);
        ASSERT_TRUE(push->inject("post_response", {{"response", {{"id", "new"}}}}));
        frames(2);
        ASSERT_TRUE(OneSignalManager::m_localPush.contains("new"));
        EXPECT_EQ(OneSignalManager::m_localPush["new"].tag, c.scheduledTag);
    }
    // The cancels went to the push host, with the push id in the path.
    bool cancelSeen = false;
    for (const std::string& target : server.targets())
        cancelSeen |= target.rfind("/api/v1/notifications/p-T?app_id=", 0) == 0;
    EXPECT_TRUE(cancelSeen);
}

TEST_F(PageCommands, LocalPushNeedsThePermission)
{
    newProcess(sdk::PushPermission::Denied, false);
    guestRecord();
    startAndShow();
    send("vantrel://localnoti?title=T&msg=M&time_sec=60&tag=A&reset=0", 1);
    EXPECT_TRUE(push->posts().empty());
}

TEST_F(PageCommands, SocialCommandsWithoutFacebookLoginStartOne)
{
    // A linkage earlier in the process left linking on; this sign-in must be a normal one.
    LoginManager::Instance().linkTempInfo.linking = true;
    send("vantrel://share?url=L&title=T&description=&image=P", 1);
    EXPECT_EQ(callsTo("facebook.logInWithReadPermissions").size(), 1u);
    EXPECT_FALSE(LoginManager::Instance().linkTempInfo.linking);

    // The sign-in fails: the page hears it, raw.
    view()->clearRecords();
    ASSERT_TRUE(fb->inject("login_error", {{"error", "it's over"}}));
    frames(2);
    EXPECT_EQ(view()->scripts(), Scripts{"loginFailed('it\\'s over');"});

    calls.clear();
    send("vantrel://shareForInvite?url=L&title=T&description=D&image=P", 1);
    EXPECT_TRUE(callsTo("facebook.shareLink").empty());
    send("vantrel://sharelink", 1);
    auto shares = callsTo("facebook.shareLink");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["contentURL"], InGameScene::kShareLinkContentUrl);
    EXPECT_EQ(shares[0]["contentTitle"], "Vantrel!");
    EXPECT_EQ(shares[0]["contentDescription"], "share test");
    EXPECT_EQ(shares[0]["photoURL"], InGameScene::kShareLinkPictureUrl);
}

TEST_F(PageCommands, ShareWhileLoggedInAnswersWithTheOutcome)
{
    newProcess(sdk::PushPermission::Authorized, true);
    guestRecord();
    startAndShow();
    EXPECT_EQ(send("vantrel://share?url=L&title=T&description=&image=P", 60), Scripts{});
    EXPECT_TRUE(callsTo("facebook.shareLink").empty());
    EXPECT_EQ(send("vantrel://share?url=L&title=T&description=D&image=P", 60), Scripts{"appShare('');"});
    EXPECT_EQ(send("vantrel://shareForInvite?url=L&title=T&description=D&image=P", 60), Scripts{"appShareForInvite('');"});
    calls.clear();
    send("vantrel://sharelink", 1);
    EXPECT_TRUE(callsTo("facebook.shareLink").empty());

    Scripts friends = send("vantrel://friends", 60);
    ASSERT_EQ(friends.size(), 1u);
    const std::string prefix = "appUpdateFriends('";
    ASSERT_EQ(friends[0].rfind(prefix, 0), 0u);
    EXPECT_TRUE(nlohmann::json::parse(Util::Base64Decoding(friends[0].substr(prefix.size(), friends[0].size() - prefix.size() - 3)))
                    .is_array());
}

} // namespace
} // namespace vantrel::testing
