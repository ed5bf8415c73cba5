/*
 * Drives a running in-game scene with the command addresses its page can navigate to, and checks
 * what each leaves behind. send() passes an address to the web view and returns the scripts the
 * page got in reply. Other effects are read from the calls recorded by the simulated SDKs, the
 * preference store, the active scene and the reported non-fatal errors. Singletons and static maps
 * keep their state from one command to the next, so tests clear the call and script records, or
 * compare counts from before and after, around the step they measure. A test that quits or needs
 * another login or permission begins with newProcess() and then shows the scene again.
 */
#include "InGameFixture.hpp"

#include "app/common/push/OneSignalManager.hpp"
#include "engine/http/Http.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "sdk/store/AccountId.hpp"

#include <cctype>
#include <cstdio>

namespace vantrel::testing {
namespace {

using Scripts = std::vector<std::string>;

// A logged-in Facebook SDK whose share dialogs stay open until the test ends them.
class HeldShareFacebook final : public sdk::FacebookSdk {
public:
    // Handlers wait here uncalled, so the size of the list is the number of share dialogs still
    // open.
    std::vector<DialogHandler> openShares;

protected:
    // Completes inside the call itself, so a test has no initialisation to wait for. The hide
    // handler is dropped.
    void initImpl(InitHandler onInitComplete, HideHandler) override { onInitComplete(); }
    bool isInitializedImpl() const override { return true; }
    bool isLoggedInImpl() const override { return true; }
    std::optional<sdk::FacebookAccessToken> currentAccessTokenImpl() const override
    {
        return sdk::FacebookAccessToken{"100200300", "token"};
    }
    // The login handler is dropped as well, so a login asked of this SDK would not end. That does
    // no harm while isLoggedInImpl() answers true.
    void logInImpl(const std::vector<std::string>&, LoginHandler) override {}
    void logOutImpl() override {}
    void refreshImpl(RefreshHandler) override {}
    void graphGetImpl(const std::string&, GraphHandler) override {}
    // Keeps the handler instead of answering. The page hears nothing about the share until the
    // test calls the handler with a result of its choice.
    void shareLinkImpl(const sdk::FacebookShareContent&, DialogHandler onResult) override
    {
        openShares.push_back(std::move(onResult));
    }
    void friendFinderImpl(DialogHandler) override {}
    void activateAppImpl() override {}
    void logAppEventImpl(const std::string&, double, const sdk::FacebookEventParams&) override {}
    void logPurchaseImpl(double, const std::string&, const sdk::FacebookEventParams&) override {}
};


// These pushes in memory and in the store, as after a start; returns the stored text.
std::string holdPushes(std::initializer_list<localPushInfo> pushes)
{
    // The map is static and still holds what an earlier case put there.
    OneSignalManager::m_localPush.clear();
    // Entries are keyed by push id, so two pushes with the same tag stay apart, while a repeated
    // id would overwrite the first.
    for (const localPushInfo& info : pushes)
        OneSignalManager::m_localPush[info.id] = info;
    // Saving after the map is filled makes memory and store agree. A caller can then compare the
    // stored text with the returned one to see whether a command rewrote the list.
    OneSignalManager::saveLocalPushList();
    return engine::prefs().getString(Environment::KEY_LOCAL_PUSH_LIST, "");
}

struct PageCommands : InGameFixture {
    void SetUp() override
    {
        guestRecord();
        // Fixed texts make the Base64 in the replies predictable: "dl-value" becomes ZGwtdmFsdWU=
        // and the AppsFlyer value "af-dl" becomes YWYtZGw=.
        Environment::deeplink_value = "dl-value";
        startAndShow();
        AppsFlyerManager::Instance().af_deeplink_value = "af-dl";
    }
};

TEST_F(PageCommands, EveryCommandAnswersWithItsExactScript)
{
    // An empty list of replies means that the page must get no script at all, which is checked as
    // strictly as a text.
    struct Case {
        std::string url;
        Scripts replies;
    };
    // Empty and absent arguments differ: "ticket=" is answered with 'invalid request', while a
    // purchase with no ticket key gets no answer and is reported instead. Advert types match by
    // exact name or by number, so "Reward" and "1" give the same answer, "reward" gives none, and
    // "7" is answered like "None". Command names are case-sensitive too: "Close" does nothing
    // here, while "close" quits in a later test.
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
    // The cases run in order against one scene, so a case must not leave behind a purchase or a
    // loaded advert that would change a later reply.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(send(c.url, 120), c.replies);
    }
    // Only the purchase without its ticket stopped.
    ASSERT_EQ(nonFatals.size(), 1u);
    // The report names the missing key in quotes, which tells this stop apart from some other
    // error.
    EXPECT_NE(nonFatals[0].find("\"ticket\""), std::string::npos) << nonFatals[0];
    // Shows that the capitalised "Close" in the table was not taken for the closing command.
    EXPECT_FALSE(rt().app().quitRequested());
}

TEST_F(PageCommands, RawValuesAreEscapedInTheReply)
{
    // The value decodes to a'b\c, a carriage return, a line feed, then d". The single quote, the
    // backslash and both line characters come back escaped, since they would break a script string
    // in single quotes. The double quote is harmless there and stays as it is.
    EXPECT_EQ(send("vantrel://purchase?productid=a'b%5Cc%0D%0Ad%22&ticket="),
              Scripts{"puchaseCallbackFailed('a\\'b\\\\c\\r\\nd\"', 'invalid request');"});
}

TEST_F(PageCommands, AbsentArgumentStopsOnlyThatMessage)
{
    EXPECT_EQ(send("vantrel://purchase?productid=coin_1"), Scripts{});
    ASSERT_EQ(nonFatals.size(), 1u);
    EXPECT_NE(nonFatals[0].find("ticket"), std::string::npos) << nonFatals[0];
    // The same stop must also reach the crash reporter, and once only.
    ASSERT_EQ(callsTo("firebase.recordNonFatal").size(), 1u);

    EXPECT_EQ(send("vantrel://nongamelinefriends?offset=0"), Scripts{});
    ASSERT_EQ(nonFatals.size(), 2u);
    EXPECT_NE(nonFatals[1].find("limit"), std::string::npos);

    // Clears the recorded calls but not nonFatals, so the error count goes on from 2 to 3 while
    // the check for logged events covers just this command.
    calls.clear();
    EXPECT_EQ(send("logevent://log_firebase?key=level_up"), Scripts{});
    EXPECT_TRUE(callsTo("firebase.logEvent").empty());
    ASSERT_EQ(nonFatals.size(), 3u);
    EXPECT_NE(nonFatals[2].find("params"), std::string::npos);

    // Guarded commands swallow their absent keys.
    send("vantrel://requestAPI");
    // One of the keys is given and others are not. The count of errors stays at 3 after both
    // guarded commands.
    send("vantrel://sendMessageLine?userkeys=a");
    EXPECT_EQ(nonFatals.size(), 3u);

    // After three stopped messages the page is still served: the same product with an empty ticket
    // gets its normal refusal.
    EXPECT_EQ(send("vantrel://purchase?productid=coin_1&ticket="),
              Scripts{"puchaseCallbackFailed('coin_1', 'invalid request');"});
}

TEST_F(PageCommands, PurchaseIsAnsweredWithTheTicketAndFinishedOnRequest)
{
    Scripts replies = send("vantrel://purchase?productid=coin_1&ticket=77");
    ASSERT_EQ(replies.size(), 1u);
    const std::string prefix = "puchaseCallbackResult('77', '";
    ASSERT_EQ(replies[0].rfind(prefix, 0), 0u) << replies[0];
    // The reply is the prefix, then the Base64 receipt, then the three characters that close the
    // script. Taking the prefix length and 3 off the whole length leaves just the receipt.
    std::string receipt = Util::Base64Decoding(replies[0].substr(prefix.size(), replies[0].size() - prefix.size() - 3));
    EXPECT_EQ(nlohmann::json::parse(receipt).at("productID"), "coin_1");
    ASSERT_EQ(IAPManager::Instance().m_consumeList.size(), 1u);
    // The key of the consume list is the transaction id that purchase_finish expects, so it is
    // read here before the purchase is finished.
    std::string transaction = IAPManager::Instance().m_consumeList.begin()->first;

    Scripts pending = send("vantrel://purchase_pending");
    ASSERT_EQ(pending.size(), 1u);
    // An unfinished purchase stays listed until the page confirms it, so the pending reply must
    // carry some text here and be empty again after purchase_finish.
    EXPECT_NE(pending[0], "unfinishedPurchasesCallback('');");

    // An empty text means success. An unknown id gets 'no transactionID' instead, as in the table
    // of exact scripts.
    EXPECT_EQ(send("vantrel://purchase_finish?id=" + transaction), Scripts{"finishPurchaseCallback('');"});
    EXPECT_EQ(send("vantrel://purchase_pending"), Scripts{"unfinishedPurchasesCallback('');"});
}

// The purchase names the player the page and its server know: the uid of the page's address,
// here a LINE id and not the guest id of the login record.
struct PurchasePlayer : InGameFixture {};

TEST_F(PurchasePlayer, PurchaseNamesThePagesUidToTheStore)
{
    // Two ids are set up on purpose. If the purchase used the guest id audid-7, its account id
    // would not match the one derived from line-42.
    guestRecord("audid-7");
    store.setString(LoginKeys::LOGIN_LINEID_KEY, "line-42");
    startAndShow();
    // Precondition for the rest: the scene itself must have picked the LINE id as the page's uid.
    ASSERT_EQ(scene()->m_UID, "line-42");
    calls.clear();
    Scripts replies = send("vantrel://purchase?productid=coin_1&ticket=77");
    std::vector<nlohmann::json> starts = callsTo("store.initiatePurchase");
    ASSERT_EQ(starts.size(), 1u);
    // value() with a default turns a missing account into an empty text, so the test fails on the
    // comparison and does not throw.
    EXPECT_EQ(starts[0].value("account", ""), sdk::obfuscatedAccountId("line-42"));
    ASSERT_EQ(replies.size(), 1u);
    const std::string prefix = "puchaseCallbackResult('77', '";
    ASSERT_EQ(replies[0].rfind(prefix, 0), 0u) << replies[0];
    nlohmann::json record = nlohmann::json::parse(
        Util::Base64Decoding(replies[0].substr(prefix.size(), replies[0].size() - prefix.size() - 3)));
    auto receipt = sdk::GooglePlayReceipt::parse(record.at("receipt"));
    ASSERT_TRUE(receipt);
    // The account id must survive the whole way, from the purchase request into the receipt that
    // the page is given.
    EXPECT_EQ(receipt->obfuscatedAccountId, sdk::obfuscatedAccountId("line-42"));
}

TEST_F(PageCommands, LoadedAdvertIsReportedAndCountsAsLoaded)
{
    const std::string unit = "9c2b4d6f8a0e1357";
    // The load must be asked for first. Its own scripts are then cleared, so that the next check
    // sees just what the loaded event causes.
    send("vantrel://ad_load_v2?id=" + unit + "&type=1");
    view()->clearRecords();
    ASSERT_TRUE(ads->inject("loaded", {{"unit", unit}}));
    // No frame runs between the event and this check, so the callback reaches the page while the
    // event is handled. '0' with an empty message stands for loaded, '1' with the error text for
    // failed.
    EXPECT_EQ(view()->scripts(), Scripts{"adLoadCallback('" + unit + "', '0', '');"});
    EXPECT_EQ(send("vantrel://ad_isloaded?id=" + unit + "&type=1"), Scripts{"adIsLoadedCallback(1);"});
    // The page's type 2 is an interstitial: the rewarded unit is not loaded as one.
    EXPECT_EQ(send("vantrel://ad_isloaded?id=" + unit + "&type=2"), Scripts{"adIsLoadedCallback(0);"});

    // Scripts add up in the view. Without clearing them, the replies to the two questions above
    // would be compared as well.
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
    // In the ad_show_v2 rows the load and the show spell the type differently, a name in one and a
    // number in the other. A row passes only if both spellings lead to the same kind of advert.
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
        // The unit has to count as loaded before it is shown. For a unit that is not loaded the
        // page gets a 'NoFill' answer, as the table of exact scripts shows.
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
    // Takes back the values set in SetUp(). Base64 of an empty text is empty, so the replies keep
    // their shape, with '' for each argument, and are still sent.
    Environment::deeplink_value.clear();
    AppsFlyerManager::Instance().af_deeplink_value.clear();
    EXPECT_EQ(send("vantrel://get_dl_data", 1), Scripts{"deeplinkResultCallbackV2('','');"});
    EXPECT_EQ(send("vantrel://get_deeplink_value", 1), Scripts{"deeplinkResultCallback('');"});
    EXPECT_EQ(send("vantrel://get_af_deeplink_value", 1), Scripts{"afDeeplinkResultCallback('');"});
}

TEST_F(PageCommands, ReadinessAskedBeforeTheStoreIsReadyIsAnsweredOnce)
{
    IAPManager& iap = IAPManager::Instance();
    // Starting the scene left the store ready, so readiness is taken away by hand to make the
    // requests wait.
    iap.isReady = false;
    EXPECT_EQ(send("vantrel://purchase_req_ready"), Scripts{});
    // A second request while the first is still waiting. The two must be merged, or the page would
    // be called twice.
    view()->navigate("vantrel://purchase_req_ready");
    // The next initialisation ends, here with a failure: one answer for both requests.
    iap.OnInitializeFailed(sdk::InitializationFailureReason::PurchasingUnavailable, "gone");
    // A failed initialisation still owes the page an answer, which is why 'false' is expected and
    // not silence.
    frames(2);
    EXPECT_EQ(view()->scripts(), Scripts{"purchaseAppReady('false');"});
}

TEST_F(PageCommands, CloseDestroysTheWebViewAndQuits)
{
    // The address is accepted with and without the trailing slash, which a browser may add.
    for (const char* url : {"vantrel://close", "vantrel://close/"}) {
        SCOPED_TRACE(url);
        // Closing destroys the web view and asks the app to quit, so each address needs a fresh
        // process.
        newProcess(sdk::PushPermission::Authorized, false);
        guestRecord();
        startAndShow();
        // The pointer is taken before the command because the scene drops its own on closing. The
        // scripted view can still be asked afterwards whether it was destroyed.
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
    // Sent without percent-encoding, the inner address arrives as "marketdetails": the colon and
    // slashes are gone and so is the text from the inner question mark on. A page has to encode
    // the value, as in the line above.
    send("vantrel://openurl?url=market://details?id=app");
    send("vantrel://openurl?url=");
    // Two entries for three commands: the empty address opens nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"market://details?id=app", "marketdetails"}));
}

TEST_F(PageCommands, PopupsShowThePageText)
{
    struct Case {
        std::string url, shown;
    };
    // A plus sign decodes to a space, and a repeated key is joined with a comma, so desc=A&desc=B
    // shows "A,B". An absent desc shows the same as an empty one.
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
        // Closes the popup so that the next round does not read this text from the top of the
        // stack.
        PopupManager::Instance().CloseAll();
        frames(1);
    }
}

TEST_F(PageCommands, ErrorPopupLeadsBackToTheSplashScene)
{
    send("vantrel://popup_error?desc=Broken&btn_ok=Retry", 1);
    ASSERT_EQ(topPopupText(), "Broken");
    PopupManager::Instance().topPopup()->OnClickOK();
    // The scene change started by the click needs frames to take effect.
    frames(2);
    EXPECT_EQ(rt().activeSceneName(), "SplashScene");
}

TEST_F(PageCommands, ScriptErrorOfThePageClosesItWithTheNetworkPopup)
{
    sdk::ScriptedWebView* page = view();
    page->navigate("vantrel://on_js_error");
    // Checked without running a frame: the page is gone as soon as the command has been handled.
    EXPECT_TRUE(page->isDestroyed());
    EXPECT_EQ(topPopupText(), "Please check your network connection.");
    PopupManager::Instance().topPopup()->OnClickOK();
    frames(2);
    EXPECT_EQ(rt().activeSceneName(), "SplashScene");
}

TEST_F(PageCommands, UpdateFrameAppliesTheStartRectangleAgain)
{
    // The safe area shrinks after the start. The expected frame is still 1080 by 1920, so the
    // command must use the rectangle from the start and not measure again.
    rt().screen().safeArea = {0, 0, 100, 100};
    send("vantrel://updateframe", 1);
    EXPECT_EQ(view()->operations(), (std::vector<sdk::ScriptedWebView::Operation>{{"frame", "0,0,1080,1920"}}));
}

TEST_F(PageCommands, TestExceptionOnlyAgainstTheReviewHost)
{
    send("vantrel://firebase_test_exception", 1);
    EXPECT_TRUE(nonFatals.empty());
    // Switching the host is the one difference between the two sends, so the reported exception
    // can be put down to it.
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
    // Just close=1 quits. A missing argument and 0 both lead to the splash scene.
    for (const Case& c : {Case{"vantrel://logout?close=1", true}, Case{"vantrel://logout", false},
                          Case{"vantrel://logout?close=0", false}}) {
        SCOPED_TRACE(c.url);
        newProcess(sdk::PushPermission::Authorized, false);
        guestRecord();
        // Gives the logout something to remove. Without it the check that UID is gone would pass
        // even if nothing were cleared.
        store.setString("UID", "user-1");
        startAndShow();
        send(c.url, 2);
        EXPECT_EQ(rt().app().quitRequested(), c.quits);
        // When the app quits no scene change is made, so the game scene is still the active one.
        EXPECT_EQ(rt().activeSceneName(), c.quits ? "InGameScene" : "SplashScene");
        EXPECT_FALSE(store.hasKey("UID"));
    }
}

TEST_F(PageCommands, DeleteAccountClearsTheCacheAndQuits)
{
    sdk::ScriptedWebView* page = view();
    page->navigate("vantrel://delete_account");
    ASSERT_FALSE(page->operations().empty());
    // Clearing the cache has to be the first thing done to the page. The assertion above keeps
    // this index valid.
    EXPECT_EQ(page->operations()[0].name, "clean_cache");
    EXPECT_TRUE(rt().app().quitRequested());
}

TEST_F(PageCommands, AnalyticsCommandsPassThePageValues)
{
    send("vantrel://user_info?id=user-9", 1);
    EXPECT_EQ(store.getString("UID", ""), "user-9");
    ASSERT_EQ(callsTo("firebase.setUserId").size(), 1u);
    // Reads the last call, since earlier ones may have named another user.
    EXPECT_EQ(callsTo("appsflyer.setCustomerUserId").back()["id"], "user-9");

    send("vantrel://appsflyer?event=buy&item=coin&price=5", 1);
    auto events = callsTo("appsflyer.sendEvent");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["name"], "buy");
    // The event key gives the name, and the remaining pairs become the values in the order of the
    // address. The price stays the text "5".
    EXPECT_EQ(events.back()["values"], nlohmann::json::parse(R"([["item","coin"],["price","5"]])"));

    send("logevent://log_firebase?key=level_up&params=", 1);
    send("logevent://log_firebase?key=level_up&params=%7B%22level%22%3A3%2C%22name%22%3A%22x%22%7D", 1);
    auto logged = callsTo("firebase.logEvent");
    // Also protects the index below: with fewer than two entries, size() - 2 would wrap round to a
    // huge number.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[logged.size() - 2]["name"], "level_up");
    EXPECT_TRUE(logged[logged.size() - 2]["parameters"].empty());
    // The parameters decode to {"level":3,"name":"x"}, and the number 3 is passed on as the text
    // "3".
    EXPECT_EQ(logged.back()["parameters"].dump(), R"([["level","3"],["name","x"]])") << logged.back().dump();

    calls.clear();
    // An event without a name is dropped, so no call may be recorded.
    send("logevent://log_appsflyer?key=&params=", 1);
    EXPECT_TRUE(callsTo("appsflyer.sendEvent").empty());
    send("logevent://log_appsflyer?key=lvl&params=%7B%22stage%22%3A2%7D", 1);
    events = callsTo("appsflyer.sendEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "lvl");
    EXPECT_EQ(events[0]["values"], nlohmann::json::parse(R"([["stage","2"]])"));
}

TEST_F(PageCommands, UserActivityIsStampedWithTheGameClock)
{
    AppsFlyerManager& appsFlyer = AppsFlyerManager::Instance();
    appsFlyer.active = false;
    appsFlyer.lastActive = 0;
    // Lets the clock move well past the zero written above, so that a stamp which was not renewed
    // cannot pass.
    frames(90);
    const double now = rt().time().time;
    ASSERT_GT(now, 1.0);
    // navigate() is called directly, with no frame after the clock was read, so the stamp and the
    // value in now belong to the same moment.
    view()->navigate("vantrel://user_activity");
    EXPECT_TRUE(appsFlyer.active);
    EXPECT_FLOAT_EQ(appsFlyer.lastActive, float(now));
}

TEST_F(PageCommands, RequestApiSendsOneGetToTheGivenAddress)
{
    // The server may already have been asked for things during the start. Remembering the count
    // lets the test look at new requests alone.
    std::size_t before = server.targets().size();
    send("vantrel://requestAPI?cmd=", 1);
    // The address has an ampersand of its own. It must be encoded, or "n=1" would be read as an
    // argument of the command and not of the request.
    send("vantrel://requestAPI?cmd=" + queryValue(server.base() + "/?api=ping&n=1"), 1);
    ASSERT_TRUE(pumpUntil([&] { return server.targets().size() > before; }));
    // Gives an unwanted second request, for instance one from the empty cmd, time to arrive before
    // the list is compared.
    frames(30);
    std::vector<std::string> targets = server.targets();
    EXPECT_EQ(std::vector<std::string>(targets.begin() + before, targets.end()),
              std::vector<std::string>{"/?api=ping&n=1"});
    EXPECT_TRUE(nonFatals.empty());
}

TEST_F(PageCommands, RequestApiToAStalledHostEndsAsAFailedRequest)
{
    engine::test::StalledServer stalled;
    // Keeps the wait short: the host does not answer, so the request has to end by its timeout.
    Environment::requestTimeout = std::chrono::milliseconds(200);
    const std::string address = stalled.url("/?api=ping");
    std::vector<engine::HttpResponse> ended;
    // Filters by address, so the end of some other request cannot be mistaken for this one.
    engine::setHttpObserver({{}, [&](const std::string& url, const engine::HttpResponse& response) {
                                 if (url == address)
                                     ended.push_back(response);
                             }});
    // The observer holds references to ended and address. A destructor resets it even when an
    // assertion leaves the test early, and because this object is declared after them it is
    // destroyed before they are.
    struct ObserverReset {
        ~ObserverReset() { engine::setHttpObserver({}); }
    } observerReset;

    Scripts replies = send("vantrel://requestAPI?cmd=" + queryValue(address), 1);
    ASSERT_TRUE(pumpUntil([&] { return !ended.empty(); }));
    frames(5);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NE(ended[0].error.find("timed out"), std::string::npos) << ended[0].error;
    // The failure text is dropped as any failed request's is: nothing reaches the page or the crash reporter.
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(view()->scripts().empty());
    EXPECT_TRUE(nonFatals.empty());
}

TEST_F(PageCommands, FacebookEventsNeedTheirNumbers)
{
    struct Case {
        std::string url;
        std::size_t appEvents, purchases;
    };
    // valueToSum must be a finite number: empty, nan and inf log nothing, -0.25 is accepted. A
    // purchase with no currency logs nothing. With value "2.5" and USD it logs the event and the
    // purchase, and with "x" or "NaN" the event alone. Parameters that are not JSON drop the
    // event.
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
    // Bad numbers and bad JSON are dropped quietly, without an error report.
    EXPECT_TRUE(nonFatals.empty());
}

TEST_F(PageCommands, LocalPushIsScheduledUnderItsTagAfterTheReset)
{
    OneSignalManager::m_localPush["old"] = localPushInfo{"T", "old"};
    calls.clear();
    // With an empty tag the title T serves as the tag, and an empty reset counts as a request to
    // remove. The push put in above is tagged T, so it goes before the new one is posted.
    send("vantrel://localnoti?title=T&msg=M&time_sec=60&tag=&reset=", 1);
    EXPECT_TRUE(OneSignalManager::m_localPush.empty()) << "the pushes tagged T go first";
    EXPECT_EQ(push->posts().size(), 1u);

    // "soon" is not a number, so nothing more is posted and one error is reported.
    send("vantrel://localnoti?title=T&msg=M&time_sec=soon&tag=A&reset=1", 1);
    EXPECT_EQ(push->posts().size(), 1u);
    EXPECT_EQ(nonFatals.size(), 1u);

    send("vantrel://setting?push=2", 1);
    EXPECT_FALSE(store.hasKey("PUSH"));
    send("vantrel://setting?push=0", 1);
    // The default of -1 tells a missing setting from a stored 0.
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
    // The removal comes before the time is read, so "soon" and "1.5" stop the command with p-A
    // already cancelled. "%2B60" decodes to +60 and is accepted, a lone plus sign is not. An empty
    // title or time ends the command before the removal, without an error. A missing reset key
    // stops it with one.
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
        // Each case starts from the same two pushes, as the one before may have cancelled some and
        // added "new".
        OneSignalManager::m_localPush.clear();
        OneSignalManager::m_localPush["p-T"] = localPushInfo{"T", "p-T"};
        OneSignalManager::m_localPush["p-A"] = localPushInfo{"A", "p-A"};
        calls.clear();
        std::size_t posts = push->posts().size();
        // Errors and posts add up over the cases, so each is compared with its count from before
        // the command.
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
        // The id of a scheduled push comes from the answer to the post, so it can be found under
        // "new" only after this event.
        ASSERT_TRUE(push->inject("post_response", {{"response", {{"id", "new"}}}}));
        frames(2);
        ASSERT_TRUE(OneSignalManager::m_localPush.contains("new"));
        EXPECT_EQ(OneSignalManager::m_localPush["new"].tag, c.scheduledTag);
    }
    // The cancels went to the push host, with the push id in the path.
    bool cancelSeen = false;
    // An rfind() limited to position 0 is a test for the start of the text. One matching request
    // among those received is enough.
    for (const std::string& target : server.targets())
        cancelSeen |= target.rfind("/api/v1/notifications/p-T?app_id=", 0) == 0;
    EXPECT_TRUE(cancelSeen);
}

TEST_F(PageCommands, PushCommandsActOnTheListOfLocalPushes)
{
    // Two pushes share the tag A, so removing by tag has to find both and not stop at the first.
    const localPushInfo t{"T", "p-T"}, a{"A", "p-A"}, a2{"A", "p-A2"};
    struct Case {
        std::string url;
        std::vector<std::string> cancelled; // push ids, in the order cancelled
        std::vector<std::string> kept;      // ids still in memory
        std::string stored;                 // "" when the stored list is left as it was
        bool clearsShown;
        std::vector<bool> delivery; // the push switch, as set
    };
    // Removing by tag cancels from the newest to the oldest, p-A2 before p-A, and rewrites the
    // stored list. Matching is exact, so neither an empty tag nor "a" removes anything.
    // removepush_all and push=0 empty the memory and clear the shown notifications but send no
    // cancels and leave the stored list alone. push=2 changes nothing.
    const Case cases[] = {
        {"vantrel://removepush_tag?tag=A", {"p-A2", "p-A"}, {"p-T"}, R"([{"tag":"T","id":"p-T"}])", false, {}},
        {"vantrel://removepush_tag?tag=", {}, {"p-T", "p-A", "p-A2"}, "", false, {}},
        {"vantrel://removepush_tag?tag=a", {}, {"p-T", "p-A", "p-A2"}, "", false, {}},
        {"vantrel://removepush_all", {}, {}, "", true, {}},
        {"vantrel://setting?push=0", {}, {}, "", true, {false}},
        {"vantrel://setting?push=1", {}, {"p-T", "p-A", "p-A2"}, "", false, {true}},
        {"vantrel://setting?push=2", {}, {"p-T", "p-A", "p-A2"}, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string stored = holdPushes({t, a, a2});
        calls.clear();
        send(c.url, 1);

        std::vector<std::string> cancelled, kept;
        for (const nlohmann::json& call : callsTo("push.restCancelNotification"))
            cancelled.push_back(call["id"]);
        // The map gives its entries back in the order they were added, so p-T comes before p-A
        // although it sorts after it.
        for (const auto& [id, info] : OneSignalManager::m_localPush)
            kept.push_back(id);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(store.getString(Environment::KEY_LOCAL_PUSH_LIST, ""), c.stored.empty() ? stored : c.stored);
        EXPECT_EQ(callsTo("push.clearAllNotifications").size(), c.clearsShown ? 1u : 0u);
        std::vector<bool> delivery;
        for (const nlohmann::json& call : callsTo("push.setPushEnabled"))
            delivery.push_back(call["enabled"]);
        EXPECT_EQ(delivery, c.delivery);
    }
    EXPECT_TRUE(nonFatals.empty());
}

TEST_F(PageCommands, PushesClearedByThePageComeBackWithTheNextStart)
{
    // Removing all pushes leaves the stored list untouched, and that list is what the next start
    // reads.
    holdPushes({{"T", "p-T"}, {"A", "p-A"}});
    send("vantrel://removepush_all", 1);
    ASSERT_TRUE(OneSignalManager::m_localPush.empty());

    newProcess(sdk::PushPermission::Authorized, false);
    engine::Object::create("OneSignalManager").addComponent<OneSignalManager>();
    // The component needs a frame to start before its list can be read.
    frame();
    std::vector<localPushInfo> list;
    for (const auto& [id, info] : OneSignalManager::m_localPush)
        list.push_back(info);
    EXPECT_EQ(list, (std::vector<localPushInfo>{{"T", "p-T"}, {"A", "p-A"}}));
}

TEST_F(PageCommands, NotificationSettingOpensTheSystemSettings)
{
    std::size_t before = device->actionCalls().size();
    send("vantrel://goto_notification_setting", 1);
    // Calls made during the start are skipped, so exactly one new call must remain.
    EXPECT_EQ(std::vector<std::string>(device->actionCalls().begin() + before, device->actionCalls().end()),
              std::vector<std::string>{"gotoNotificationSetting"});
}

TEST_F(PageCommands, LocalPushNeedsThePermission)
{
    // SetUp() has already started an app with the permission given, so a new process with it
    // denied takes its place.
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
    // The description is empty, yet a sign-in is still started. A logged-in player's share with an
    // empty description opens no dialog, as a later test shows.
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
    // sharelink opens its dialog here, with fixed texts and addresses, although nobody is logged
    // in to Facebook. With a login it opens none, which the test of sharing while logged in
    // checks.
    send("vantrel://sharelink", 1);
    auto shares = callsTo("facebook.shareLink");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["contentURL"], InGameScene::kShareLinkContentUrl);
    EXPECT_EQ(shares[0]["contentTitle"], "Vantrel!");
    EXPECT_EQ(shares[0]["contentDescription"], "share test");
    EXPECT_EQ(shares[0]["photoURL"], InGameScene::kShareLinkPictureUrl);
}

TEST_F(PageCommands, SignInStartedByTheGamePageStartsTheAppOver)
{
    for (const char* url : {"vantrel://friend_find", "vantrel://apprequest",
                            "vantrel://share?url=L&title=T&description=D&image=P"}) {
        SCOPED_TRACE(url);
        newProcess(sdk::PushPermission::Authorized, false);
        guestRecord();
        startAndShow();
        // A leftover linking flag would make the coming sign-in count as linking an account, so
        // the command has to clear it first.
        LoginManager::Instance().linkTempInfo.linking = true;
        calls.clear();
        EXPECT_EQ(send(url, 1), Scripts{});
        EXPECT_EQ(callsTo("facebook.logInWithReadPermissions").size(), 1u);
        // The sign-in takes the place of the requested action. Neither dialog may open behind it.
        EXPECT_TRUE(callsTo("facebook.openFriendFinderDialog").empty());
        EXPECT_TRUE(callsTo("facebook.shareLink").empty());
        EXPECT_FALSE(LoginManager::Instance().linkTempInfo.linking);

        // A normal login: stored, then the app starts over with it.
        ASSERT_TRUE(fb->inject("login", {{"user", "100200300"}}));
        // Storing the login and going back to the splash scene take a few frames after the event.
        frames(3);
        EXPECT_EQ(store.getString(LoginKeys::LOGIN_FBID_KEY, ""), "100200300");
        EXPECT_EQ(rt().activeSceneName(), "SplashScene");
    }
}

TEST_F(PageCommands, FriendFinderOpensForALoggedInPlayer)
{
    // Starts over with a player already logged in to Facebook, so the finder can open without a
    // sign-in.
    newProcess(sdk::PushPermission::Authorized, true);
    guestRecord();
    startAndShow();
    for (const char* url : {"vantrel://friend_find", "vantrel://apprequest"}) {
        SCOPED_TRACE(url);
        calls.clear();
        EXPECT_EQ(send(url, 60), Scripts{});
        EXPECT_EQ(callsTo("facebook.openFriendFinderDialog").size(), 1u);
        EXPECT_TRUE(callsTo("facebook.graphGet").empty());
        EXPECT_TRUE(callsTo("facebook.logInWithReadPermissions").empty());
    }
}

TEST_F(PageCommands, ShareOutcomeIsToldToThePage)
{
    auto held = std::make_unique<HeldShareFacebook>();
    // Ownership goes to the SDK registry in the next line, so a plain reference is kept for
    // reaching the open dialogs.
    HeldShareFacebook& facebook = *held;
    sdk::setFacebook(std::move(held));
    // The fixture's pointer belongs to the SDK just replaced and must not be used again in this
    // test.
    fb = nullptr;
    struct Case {
        const char* name;
        sdk::FacebookDialogResult result;
        std::string outcome;
    };
    // A result holds the cancelled flag, the error and the post id. The flag is looked at first,
    // so the last case is told as "cancelled" and its error "closed" is lost.
    const Case cases[] = {
        {"shared", {false, "", "100_200"}, ""},
        {"cancelled", {true, "", ""}, "cancelled"},
        {"failed", {false, "network down", ""}, "network down"},
        {"cancelled with an error", {true, "closed", ""}, "cancelled"},
    };
    for (const Case& c : cases) {
        for (const std::string command : {"share", "shareForInvite"}) {
            SCOPED_TRACE(command + ", " + c.name);
            send("vantrel://" + command + "?url=L&title=T&description=D&image=P", 1);
            ASSERT_EQ(facebook.openShares.size(), 1u);
            // The handler is moved out and the list emptied before the call, so the next round
            // again finds exactly one open dialog.
            sdk::FacebookSdk::DialogHandler close = std::move(facebook.openShares.back());
            facebook.openShares.clear();
            view()->clearRecords();
            close(c.result);
            const std::string function = command == "share" ? "appShare" : "appShareForInvite";
            // The outcome travels as Base64, so "cancelled" arrives as Y2FuY2VsbGVk, and a
            // successful share as an empty text.
            EXPECT_EQ(view()->scripts(), Scripts{function + "('" + b64(c.outcome) + "');"});
        }
    }
}

TEST_F(PageCommands, ShareWhileLoggedInAnswersWithTheOutcome)
{
    newProcess(sdk::PushPermission::Authorized, true);
    guestRecord();
    startAndShow();
    // An empty description ends the command: no dialog opens and the page gets no answer.
    EXPECT_EQ(send("vantrel://share?url=L&title=T&description=&image=P", 60), Scripts{});
    EXPECT_TRUE(callsTo("facebook.shareLink").empty());
    EXPECT_EQ(send("vantrel://share?url=L&title=T&description=D&image=P", 60), Scripts{"appShare('');"});
    EXPECT_EQ(send("vantrel://shareForInvite?url=L&title=T&description=D&image=P", 60), Scripts{"appShareForInvite('');"});
    // The two successful shares above are on record, so they are cleared before checking that
    // sharelink adds none.
    calls.clear();
    send("vantrel://sharelink", 1);
    EXPECT_TRUE(callsTo("facebook.shareLink").empty());

    // With a login this command answers with a Base64 JSON array. Without one it gets no reply, as
    // in the table of exact scripts.
    Scripts friends = send("vantrel://friends", 60);
    ASSERT_EQ(friends.size(), 1u);
    const std::string prefix = "appUpdateFriends('";
    ASSERT_EQ(friends[0].rfind(prefix, 0), 0u);
    EXPECT_TRUE(nlohmann::json::parse(Util::Base64Decoding(friends[0].substr(prefix.size(), friends[0].size() - prefix.size() - 3)))
                    .is_array());
}

} // namespace
} // namespace vantrel::testing
