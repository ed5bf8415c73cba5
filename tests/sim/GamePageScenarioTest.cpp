/*
 * Drives the simulated app through its embedded game page and checks what comes back: the address
 * the page is loaded with, the scripts run in answer to its messages, the advert rewards told to a
 * server, and purchases kept over a restart. Tests boot a simulator, log in to reach the game
 * page, then send messages or SDK events and filter the events each step returns. Some answers
 * come frames after the message, so several tests run extra frames and join those events before
 * comparing. An SDK named in the manual option gets its results from the test, which waits for the
 * app's call before sending them.
 */
#include "SimFixture.hpp"

#include "app/common/remote/Util.hpp"
#include "engine/http/Http.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "sdk/ads/SandboxAdsSdk.hpp"

#include <mutex>

namespace simtest {
namespace {

struct GamePage : SimFixture {};


// The address is compared whole, so a parameter added, dropped, moved or encoded differently fails
// here. Ids, country code and campaign values come from the app's own state report; the rest is
// literal text that has to change together with the app.
TEST_F(GamePage, GuestLoginLoadsTheExactGamePageAddress)
{
    boot();
    reachGamePageAsGuest();
    json state = report("state");
    json env = state["environment"];
    std::string audid = state["loginInfo"]["audid"];
    // An empty id would appear on both sides of the comparison and match, so it is ruled out
    // first.
    ASSERT_FALSE(audid.empty());
    EXPECT_EQ(state["loginInfo"]["account_site"], "aos_audid");

    // The guest's audid stands in the address twice, as uid and as audid.
    std::string expected = env["vantrelURL"].get<std::string>() + "?&appid=" + env["vantrelStageAppID"].get<std::string>()
        + "&uid=" + audid + "&policy_confirm=0&store=a&ios13=0&fblogin=0&fb_tracking=1&applelogin=0&automerge="
        + "&appver=1.1.2.165&launchurl=&countryCode=" + state["nativeUtil"]["CountryCode"].get<std::string>()
        + "&language=&name_enc=1&store_enable=1&ad_id=" + env["UDID"].get<std::string>()
        + "&af_id=" + state["appsflyer"]["UID"].get<std::string>()
        + "&af_media_source=" + state["appsflyer"]["af_media_source"].get<std::string>()
        + "&af_campaign_id=" + state["appsflyer"]["af_campaign_id"].get<std::string>()
        + "&noti_perm=NotDetermined&api_level=34&onesignal_id=" + state["push"]["subscriptionUserId"].get<std::string>()
        + "&name=R1VFU1Q=&picture=&account_site=aos_audid&audid=" + audid + "&platform_token=";
    // Each match overwrites the one before, so this ends as the latest load, which after the login
    // is the game page's. It stays null when no load was reported.
    json load;
    for (auto& e : events())
        if (e["ev"] == "webview" && e["op"] == "load")
            load = e;
    ASSERT_FALSE(load.is_null());
    EXPECT_EQ(load["url"], expected);
}

// The cases share one session and run in order. The scripts of each are compared exactly, so one
// that came late from an earlier case would fail the next.
TEST_F(GamePage, CommandsAnswerWithTheirExactScripts)
{
    boot();
    reachGamePageAsGuest();
    struct Case {
        const char* url;
        std::vector<std::string> scripts;
    };
    // An empty list means the message must run no script at all. In the purchase case, "it%27s" is
    // decoded to "it's" and its apostrophe then escaped, so that it cannot end the script's quoted
    // argument; the empty ticket is what makes the request invalid.
    const std::vector<Case> cases = {
        {"vantrel://ad_isloaded?id=&type=1", {"adIsLoadedCallback('-1');"}},
        {"vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=None", {"adShowCallback('1');"}},
        {"vantrel://purchase_req_ready", {"purchaseAppReady('true');"}},
        {"vantrel://purchase?productid=it%27s&ticket=", {"puchaseCallbackFailed('it\\'s', 'invalid request');"}},
        {"vantrel://purchase_finish?id=nope", {"finishPurchaseCallback('no transactionID');"}},
        {"vantrel://Close", {}},
        {"vantrel://start_game", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto out = page(c.url);
        // Two more frames catch scripts that are not run while the message itself is handled.
        auto more = run({{"do", "frames"}, {"n", 2}});
        out.insert(out.end(), more.begin(), more.end());
        EXPECT_EQ(scripts(out), c.scripts);
    }
}

// One nonfatal event and no script are expected for the missing argument, and the next message
// must still be answered. An argument that is present but empty, as in "type=", does not count as
// absent and gets its normal answer.
TEST_F(GamePage, AbsentArgumentStopsOnlyThatMessage)
{
    boot();
    reachGamePageAsGuest();
    auto out = page("vantrel://nongamelinefriends?offset=0");
    EXPECT_EQ(only(out, "nonfatal").size(), 1u);
    EXPECT_TRUE(scripts(out).empty());
    out = page("vantrel://ad_isloaded?id=&type=");
    EXPECT_EQ(scripts(out), std::vector<std::string>{"adIsLoadedCallback('-1');"});
    out = page("vantrel://requestAPI");
    EXPECT_TRUE(only(out, "nonfatal").empty()) << "requestAPI guards its own reads";
}

// The same message is sent from a foreign address and again from the game host, so the page's
// origin is all that decides. The way back uses another query than the login did, which must not
// matter.
TEST_F(GamePage, MessagesFromAnotherOriginAreDropped)
{
    boot();
    reachGamePageAsGuest();
    run({{"do", "navigate"}, {"url", "https://elsewhere.example/phish"}});
    auto out = page("applogin://att_status");
    EXPECT_TRUE(only(out, "message").empty());
    ASSERT_EQ(only(out, "message_dropped").size(), 1u);
    EXPECT_EQ(only(out, "message_dropped")[0]["reason"], "untrusted_origin");
    EXPECT_TRUE(scripts(out).empty());

    run({{"do", "navigate"}, {"url", m_sim->gameHostUrl() + "/?back=1"}});
    out = page("applogin://att_status");
    EXPECT_EQ(scripts(out), std::vector<std::string>{"appleATTStatus('1');"});
}

TEST_F(GamePage, RewardedAdvertLoadsAndShowsThroughThePage)
{
    boot();
    reachGamePageAsGuest();
    // The unit was preloaded at launch, so the load answers at once.
    auto out = page("vantrel://ad_load_v2?id=9c2b4d6f8a0e1357&type=1");
    EXPECT_EQ(scripts(out), std::vector<std::string>{"adLoadCallback('9c2b4d6f8a0e1357', '0', '');"});
    out = page("vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=1");
    auto more = run({{"do", "frames"}, {"n", 5}});
    out.insert(out.end(), more.begin(), more.end());
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    // The callback's third argument is left open.
    bool shown = false;
    for (auto& js : scripts(out))
        shown = shown || js.rfind("adShowCallback('9c2b4d6f8a0e1357', '0', '", 0) == 0;
    EXPECT_TRUE(shown);
}

// The reward of an advert is the ad network's to give: the advert sandbox tells the game host
// of one watched to the end, for the player the game page is for; one closed early earns
// nothing, and the page has no say.
TEST_F(GamePage, OnlyAnAdvertWatchedToTheEndCreditsThePlayerOnTheServer)
{
    boot();
    reachGamePageAsGuest();
    const std::string uid = report("state")["loginInfo"]["audid"];
    // The cast gives null if the registered sandbox is of another type, and the assertion below
    // stops the test before it is used.
    auto* ads = dynamic_cast<sdk::SandboxAdsSdk*>(sdk::findSandbox("ads"));
    ASSERT_NE(ads, nullptr);
    EXPECT_EQ(ads->userId(), uid) << "the app tells the network the page's player";
    // Holds the answer the advert is waiting for. The prompt stores it instead of calling it, so
    // the advert stays on screen until the test decides how it ends.
    std::function<void(sdk::SandboxAdsSdk::AdvertOutcome)> close;
    ads->setAdvertPrompt([&](sdk::AdKind, const sdk::AdInfo&, auto answer) { close = std::move(answer); });
    // Reads the player's balance and reward count from the game host. A missing field reads as -1
    // and so cannot pass for a true zero.
    auto server = [&] {
        engine::HttpResponse response = engine::httpSend("GET", m_sim->gameHostUrl() + "/api/balance?uid=" + uid);
        EXPECT_EQ(response.status, 200) << response.body;
        json body = json::parse(response.body, nullptr, false);
        return std::pair{body.value("balance", -1LL), body.value("rewards", -1LL)};
    };
    const std::string unit = "9c2b4d6f8a0e1357"; // rewarded_main, reward 1000
    // Closing early comes first: the zero check in the second pass then also proves that the first
    // pass earned nothing. After both, 1000 and one reward remain.
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched);
        page("vantrel://ad_load_v2?id=" + unit + "&type=1");
        seconds(2);
        auto out = page("vantrel://ad_show_v2?id=" + unit + "&type=1");
        auto more = run({{"do", "frames"}, {"n", 5}});
        out.insert(out.end(), more.begin(), more.end());
        bool shown = false;
        for (auto& js : scripts(out))
            shown = shown || js.rfind("adShowCallback('" + unit + "', '0', '", 0) == 0;
        EXPECT_TRUE(shown) << "the page hears of the display as before";
        ASSERT_TRUE(close);
        EXPECT_EQ(server(), (std::pair{0LL, 0LL})) << "nothing is credited while the advert is on screen";
        // The exchange empties close before calling it, so the assertion above it can hold in the
        // next pass only if a new advert has asked.
        std::exchange(close, {})({watched});
        run({{"do", "frames"}, {"n", 2}});
    }
    EXPECT_EQ(server(), (std::pair{1000LL, 1LL})) << "the advert closed early earned nothing, the watched one once";
}

// A team's own game server is told of rewards at the address the network was given.
TEST_F(GamePage, RewardCallbacksGoToTheAddressTheNetworkWasGiven)
{
    engine::test::LoopbackServer own;
    // The handler runs on a server thread while the test reads the bodies on its own, so both take
    // this lock.
    std::mutex mutex;
    std::vector<std::string> bodies;
    own.http().Post("/rewards/callback", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        bodies.push_back(req.body);
        res.set_content("{}", "application/json");
    });
    own.start();
    sim::Options o;
    o.adCallback = own.url("/rewards/callback");
    boot(o);
    reachGamePageAsGuest();
    const std::string unit = "9c2b4d6f8a0e1357";
    page("vantrel://ad_load_v2?id=" + unit + "&type=1");
    seconds(2);
    page("vantrel://ad_show_v2?id=" + unit + "&type=1");
    run({{"do", "frames"}, {"n", 5}});
    std::lock_guard lock(mutex);
    // Exactly one callback is expected for one advert. The unit is searched for as text because
    // the payload is a string inside the JSON body.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(json::parse(bodies[0])["payload"].get<std::string>().find(unit), std::string::npos) << bodies[0];
}

// The failed start does not stop the login: the popup appears only after the game scene is
// entered. Its OK button leads back to the splash, where the store is initialized a second time
// within the same process.
TEST_F(GamePage, AStoreThatFailedToStartGetsAnotherChanceFromTheNetworkPopup)
{
    sim::Options o;
    o.manual = {"store"};
    boot(o);
    until("sdk", {{"sdk", "store"}, {"call", "initialize"}});
    run({{"do", "sdk"}, {"sdk", "store"}, {"event", "init_failed"}, {"reason", "PurchasingUnavailable"}});
    until("scene", {{"name", "IntroScene"}});
    until("page_finished", {{"status", 200}});
    page("applogin://req_login?type=guest&restart=0");
    until("scene", {{"name", "InGameScene"}});
    until("popup", {{"text", "Please check your network connection."}}, 60);

    run({{"do", "popup"}, {"button", "ok"}});
    until("scene", {{"name", "SplashScene"}});
    until("sdk", {{"sdk", "store"}, {"call", "initialize"}});
    run({{"do", "sdk"}, {"sdk", "store"}, {"event", "init_ok"}});
    until("scene", {{"name", "IntroScene"}});
    until("page_finished", {{"status", 200}});
    page("applogin://req_login?type=guest&restart=0");
    until("scene", {{"name", "InGameScene"}});
    auto out = until("page_finished", {{"status", 200}});
    // These events begin after the second entry into the game scene, so the popup of the first
    // attempt is not among them.
    EXPECT_TRUE(only(out, "popup").empty());
}

// The page gets its result but never sends purchase_finish, so the purchase is still open when the
// process is restarted.
TEST_F(GamePage, UnfinishedPurchaseSurvivesAKilledProcess)
{
    sim::Options o;
    o.manual = {"store"};
    boot(o);
    until("sdk", {{"sdk", "store"}, {"call", "initialize"}});
    run({{"do", "sdk"}, {"sdk", "store"}, {"event", "init_ok"}});
    reachGamePageAsGuest();
    page("vantrel://purchase?productid=coin_1&ticket=T-77");
    run({{"do", "sdk"}, {"sdk", "store"}, {"event", "deliver"}, {"product", "coin_1"}, {"tx", "GPA.1"}, {"state", "purchased"}});
    run({{"do", "frames"}, {"n", 2}});
    bool delivered = false;
    for (auto& js : scripts(events()))
        delivered = delivered || js.rfind("puchaseCallbackResult('T-77', '", 0) == 0;
    EXPECT_TRUE(delivered);

    run({{"do", "restart"}});
    until("sdk", {{"sdk", "store"}, {"call", "initialize"}});
    run({{"do", "sdk"}, {"sdk", "store"}, {"event", "init_ok"}});
    reachGamePageAsGuest();
    // The ticket came only from the page's message before the restart, so finding it here shows
    // that the app stored it along with the transaction.
    std::string list = pendingList();
    EXPECT_NE(list.find("T-77"), std::string::npos) << list;
    EXPECT_NE(list.find("GPA.1"), std::string::npos) << list;
}

} // namespace
} // namespace simtest

namespace simtest {
namespace {

TEST_F(GamePage, FacebookLoginSendsTheProfileAndTokenInTheAddress)
{
    sim::Options o;
    o.manual = {"facebook"};
    boot(o);
    until("sdk", {{"sdk", "facebook"}, {"call", "init"}});
    run({{"do", "sdk"}, {"sdk", "facebook"}, {"event", "init_done"}});
    until("scene", {{"name", "IntroScene"}});
    until("page_finished", {{"status", 200}});
    page("applogin://req_login?type=facebook&restart=0");
    run({{"do", "sdk"}, {"sdk", "facebook"}, {"event", "login"}, {"user", "10001"}, {"token", "EAAtoken"}, {"oidc", "oidc.jwt"}});
    until("scene", {{"name", "InGameScene"}});
    until("page_finished", {{"status", 200}});

    json state = report("state");
    EXPECT_EQ(state["loginInfo"]["account_site"], "fb_asid");
    // The last load wins, as the login page was loaded before the game page.
    json load;
    for (auto& e : events())
        if (e["ev"] == "webview" && e["op"] == "load")
            load = e;
    std::string url = load["url"];
    // The closing "&" keeps a longer value, such as 100012, from matching. The token is checked
    // without one because platform_token ends the address.
    EXPECT_NE(url.find("&uid=10001&"), std::string::npos) << url;
    EXPECT_NE(url.find("&fblogin=1&"), std::string::npos) << url;
    EXPECT_NE(url.find("&account_site=fb_asid&"), std::string::npos) << url;
    EXPECT_NE(url.find("&platform_token=EAAtoken"), std::string::npos) << url;
    // The sandbox's Graph profile: a name and a picture link, both Base64.
    auto at = url.find("&name=");
    ASSERT_NE(at, std::string::npos);
    // Six is the length of "&name=". With at = 10 and the next "&" at 20, the value starts at 16
    // and is 20 - 10 - 6 = 4 characters long.
    std::string name = url.substr(at + 6, url.find('&', at + 1) - at - 6);
    EXPECT_FALSE(vantrel::Util::Base64Decoding(name).empty());
    EXPECT_EQ(report("prefs")["entries"]["FB_ACCESSTOKEN"]["secret"], true) << "the token is stored sealed";
}

} // namespace
} // namespace simtest
