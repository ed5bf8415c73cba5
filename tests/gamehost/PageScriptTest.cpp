// The pages' own scripts, run by node against a minimal document: which command addresses
// they navigate to, and what their page functions do. The page library they load is the one
// the host serves.
#include "gamehost/GameHost.hpp"

#include "support/PageRun.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace gamehost {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json; // the page writes its JSON bodies in this member order

class PageScript : public testing::Test {
protected:
    void SetUp() override
    {
        // The random suffix keeps tests that run at the same time out of each other's files.
        m_dir = fs::temp_directory_path() / ("gamehost-pages-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
        // run() asks the host for its port, so the host has to be started before a test body
        // begins.
        m_host.start();
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp failed, and then the path may not have been set yet.
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    // Fetches the page at path + query and every script it loads from the host, and runs the
    // actions on it, the page's fetch of the static data answered with what the host serves
    // unless the first action answers it.
    // random: what Math.random() answers, when given.
    Json run(const std::string& path, const std::string& query, const Json& actions, std::optional<double> random = {})
    {
        return runOn(m_host, path, query, actions, random);
    }

    Json runOn(const GameHost& host, const std::string& path, const std::string& query, Json actions,
               std::optional<double> random = {})
    {
        // Unless the test answers it itself.
        if (actions.empty() || actions[0].value("answer", "") != "/static.json") {
            const Json staticData = {{"answer", "/static.json"}, {"status", 200}, {"body", Json::parse(host.staticDataText())}};
            actions.insert(actions.begin(), staticData);
        }
        return testsupport::runPage(host.baseUrl() + path + query, actions, m_dir, {.random = random});
    }

    GameHost m_host;
    fs::path m_dir;
};

// The builders below each make one action, an object whose first key names its kind. A braced list
// of pairs that start with a string becomes a JSON object, so {{"click", "spin"}} is
// {"click":"spin"}.
Json set(const std::string& id, const std::string& prop, const Json& to)
{
    return {{"set", id}, {"prop", prop}, {"to", to}};
}
Json click(const std::string& id) { return {{"click", id}}; }
Json change(const std::string& id) { return {{"change", id}}; }
Json read(const std::string& id, const std::string& prop) { return {{"read", id}, {"prop", prop}}; }
// args has to be an array, one element for each argument of the page function. {"1"} gives ["1"],
// and {"keydown", "27"} stays an array of two strings, since only a list of pairs turns into an
// object.
Json call(const std::string& name, const Json& args) { return {{"call", name}, {"args", args}}; }

TEST_F(PageScript, LoginPageSendsTheApploginCommands)
{
    // The first guest click only makes the error visible. Ticking the box is two steps, setting
    // checked and then firing change, and the change is what sends policy_confirm. The restart box
    // is ticked between the guest and the facebook click, so restart goes from 0 to 1 there.
    Json result = run("/AppLogin.html", "?store=a&ios13=1&existUser=0&language=", {
        click("guest"), // terms not accepted yet: nothing is sent
        read("error", "hidden"),
        set("policy", "checked", true), change("policy"),
        click("guest"),
        set("restart", "checked", true), click("facebook"), click("apple"),
        set("lang", "value", "zh-TW"), click("setLanguage"),
        click("attStatus"), click("notiStatus"), click("notiPrompt"),
    });
    EXPECT_EQ(result["navigations"], Json::array({
        "applogin://policy_confirm",
        "applogin://req_login?type=guest&restart=0",
        "applogin://req_login?type=facebook&restart=1",
        "applogin://req_login?type=apple&restart=1",
        "applogin://setLanguage?lang=zh-TW",
        "applogin://att_status",
        "applogin://appleDeviceNotificationPermissionStatus",
        "applogin://PromptForPushNotifications",
    }));
    // False is the error's hidden property: the refused click has shown the message.
    EXPECT_EQ(result["reads"], Json::array({false}));
}

TEST_F(PageScript, ReturningPlayerSignsInWithoutAcceptingTheTermsAgain)
{
    // Without iOS 13 there is no Sign in with Apple: its button is hidden and sends nothing.
    Json result = run("/AppLogin.html", "?store=a&ios13=0&existUser=1&language=ko", {
        read("policy", "checked"), read("lang", "value"), read("apple", "hidden"), click("apple"), click("guest"),
    });
    // existUser=1 has the terms ticked from the start and language=ko preselects the language. The
    // guest click therefore goes straight to req_login, with no policy_confirm before it.
    EXPECT_EQ(result["reads"], Json::array({true, "ko", true}));
    EXPECT_EQ(result["navigations"], Json::array({"applogin://req_login?type=guest&restart=0"}));
}

TEST_F(PageScript, LoginPageShowsWhatTheAppTellsIt)
{
    // The app reports back by calling page functions, so each call is followed by a read of the
    // element it should have changed. The "1" of appleATTStatus is shown as "allowed".
    Json result = run("/AppLogin.html", "?store=a", {
        call("loginFailed", {"user cancelled login"}), read("error", "textContent"), read("error", "hidden"),
        call("appleATTStatus", {"1"}), read("att", "textContent"),
        call("notificationPermissionChangedCallback", {"Authorized"}), read("noti", "textContent"),
    });
    EXPECT_EQ(result["reads"], Json::array({"Sign-in failed: user cancelled login", false, "allowed", "Authorized (answered)"}));
}

Json answer(const std::string& path, int status, const Json& body)
{
    // Gives the page's request for path this status and body. The path carries no query:
    // "/api/balance" answers the request for /api/balance?uid=u-9. Two answers for one path serve
    // two requests in the order they were given.
    return {{"answer", path}, {"status", status}, {"body", body}};
}

std::string base64(const std::string& text)
{
    // Index n holds the digit for the six-bit value n, so the order of this string is the
    // encoding.
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // Three bytes are packed into 24 bits, the first one on top. The cast matters for bytes
        // above 0x7F: a signed char would be negative and its sign bits would spill over the other
        // bytes.
        unsigned value = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size())
            value |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size())
            value |= static_cast<unsigned char>(text[i + 2]);
        // Shifts bind tighter than &, so this takes bits 18 to 23. For "a" the value is 0x610000:
        // the first two digits are 24 and 16, Y and Q, and the two absent bytes become padding,
        // giving "YQ==".
        out += digits[value >> 18 & 63];
        out += digits[value >> 12 & 63];
        out += i + 1 < text.size() ? digits[value >> 6 & 63] : '=';
        out += i + 2 < text.size() ? digits[value & 63] : '=';
    }
    return out;
}

// The TransactionID in here is the id the page has to name in purchase_finish.
const std::string kStoreReceipt = R"({"Store":"GooglePlay","TransactionID":"GPA.3312-7","Payload":"{}"})";
// What the app hands the page with a purchase: Base64 of its record of the store's receipt.
std::string purchaseRecord(const std::string& storeReceipt, const std::string& product = "coin_1")
{
    // The records are compared as encoded text, so member order counts. Plain json would sort the
    // keys to productID, receipt, store and the Base64 would differ. The receipt goes in as a
    // string, with its quotes escaped, not as a nested object.
    return base64(Ordered({{"store", "GooglePlay"}, {"productID", product}, {"receipt", storeReceipt}}).dump());
}

const std::string kGameQuery = "?&appid=1&uid=u-9";
const Json kStartBalance = answer("/api/balance", 200, {{"balance", 100}});
// What the game page does as it starts, with kGameQuery: it fetches the static data, tells the
// app who signed in, asks the server for the balance and tells the app it wants the store.
const std::vector<std::string> kGameStart = {
    "fetch GET /static.json", "nav vantrel://user_info?id=u-9", "fetch GET /api/balance?uid=u-9", "nav vantrel://purchase_req_ready"};

Json startThen(const std::vector<std::string>& rest)
{
    Json trace = kGameStart;
    for (const std::string& line : rest)
        trace.push_back(line);
    return trace;
}

// encodeURIComponent of an address of the host
std::string encodedAddress(std::string address)
{
    std::string out;
    for (char c : address)
        out += c == ':' ? "%3A" : c == '/' ? "%2F" : std::string(1, c);
    return out;
}

TEST_F(PageScript, EachPageDefinesThePageFunctionsTheAppCalls)
{
    // The app calls these by name, so they are matched letter for letter, with the spelling of
    // puchaseCallbackResult as it stands.
    const std::vector<std::string> game = {
        "ReqArdoToWebMsg", "appleDeviceNotificationPermissionCallback", "setPicture", "loginFailed",
        "puchaseCallbackResult", "puchaseCallbackFailed", "purchaseCallbackRestorePurchase",
        "unfinishedPurchasesCallback", "finishPurchaseCallback", "purchaseAppReady", "adLoadCallback",
        "adShowCallback", "adIsLoadedCallback", "adPreloadStateCallback", "deeplinkResultCallback",
        "deeplinkResultCallbackV2", "afDeeplinkResultCallback", "appUpdateFriends", "appShare", "appShareForInvite",
        "appReviewResult", "accountLinkageLoginComplete", "appleATTStatus", "appleDeviceNotificationPermissionStatus",
        "notificationPermissionChangedCallback",
    };
    const std::vector<std::string> login = {
        "loginFailed", "appleATTStatus", "appleDeviceNotificationPermissionStatus", "notificationPermissionChangedCallback",
    };
    // The review pages have to define the same functions as the normal ones, so each list is used
    // twice, through a pointer instead of a copy.
    for (const auto& [target, functions] : std::vector<std::pair<std::string, const std::vector<std::string>*>>{
             {"/", &game}, {"/review", &game}, {"/AppLogin.html", &login}, {"/review/AppLogin.html", &login}}) {
        SCOPED_TRACE(target);
        Json actions = Json::array();
        for (const std::string& name : *functions)
            actions.push_back({{"defined", name}});
        Json result = run(target, target.find("Login") != std::string::npos ? "?store=a" : kGameQuery, actions);
        // One true for each name asked; a missing function shows up as a false at its position in
        // the list.
        EXPECT_EQ(result["reads"], Json(std::vector<bool>(functions->size(), true)));
    }
}

TEST_F(PageScript, GamePageSendsTheAppCommands)
{
    Json result = run("/", kGameQuery, {
        kStartBalance,
        click("reminder"), click("share"), click("review"), click("logout"),
        click("deleteAccount"), // asks again first
        click("deleteAccount"),
        read("balance", "textContent"),
    });
    const std::string site = encodedAddress(m_host.baseUrl());
    EXPECT_EQ(result["navigations"], Json::array({
        "vantrel://user_info?id=u-9",
        "vantrel://purchase_req_ready",
        "vantrel://localnoti?title=Your%20reels%20are%20waiting&msg=Come%20back%20for%20a%20spin!&time_sec=3600&tag=reminder&reset=1",
        "vantrel://share?url=" + site + "%2F&title=Vantrel%20Slots&description=Spin%20the%20reels%20with%20me!"
        "&image=" + site + "%2Fshare.png",
        "vantrel://app_review",
        "vantrel://logout",
        "vantrel://delete_account",
    }));
    EXPECT_EQ(result["reads"], Json::array({"100"}));
    EXPECT_EQ(result["fetches"], Json::array({{{"method", "GET"}, {"url", "/static.json"}},
                                               {{"method", "GET"}, {"url", "/api/balance?uid=u-9"}}}));
}

TEST_F(PageScript, ShopSellsTheProductsOnSaleAndShowsTheOthers)
{
    // Reading an element's own id tells whether it exists: a button gives the id back, and null
    // means there is none, as for the product that is not on sale.
    Json result = run("/", kGameQuery, {read("buy-coin_1", "id"), read("buy-coin_3", "id"), read("buy-coin_legacy", "id")});
    EXPECT_EQ(result["reads"], Json::array({"buy-coin_1", "buy-coin_3", nullptr}));
}

// What the pages show once the player or the app has answered: no stale reminder, no thanks
// for a review the player may have declined, the coins each product brings.
TEST_F(PageScript, PagesShowWhatStillApplies)
{
    struct Case {
        const char* name;
        std::string path;
        std::string query;
        Json actions;
        Json reads;
    };
    const std::vector<Case> cases = {
        {"the terms reminder goes once the box is ticked", "/AppLogin.html", "?store=a&existUser=0",
         {click("guest"), read("error", "hidden"), set("policy", "checked", true), change("policy"), read("error", "hidden")},
         {false, true}},
        // The review flow does not say whether the player rated or chose "Not now".
        {"no thanks for a review that ended", "/", kGameQuery,
         {call("appReviewResult", {""}), read("moreNote", "textContent")}, {"Review closed"}},
        {"the shop shows the coins of each product", "/", kGameQuery,
         Json::array({read("shop", "children")}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json result = run(c.path, c.query, c.actions);
        if (!c.reads.is_null()) {
            EXPECT_EQ(result["reads"], c.reads);
            continue;
        }
        Json names = Json::array();
        for (const Json& item : result["reads"][0])
            names.push_back(item["children"][0]["textContent"]);
        EXPECT_EQ(names, Json::array({"1000 coins", "5500 coins", "12000 coins", "500 coins (not on sale)"}));
    }
}

TEST_F(PageScript, SpinTakesTheBetAndPaysTheWinTable)
{
    // Math.random() always 0: three cherries, three times the bet of 20.
    Json result = run("/", kGameQuery, {
        kStartBalance, click("betUp"), click("spin"), read("balance", "textContent"), read("result", "textContent"),
        read("reel0", "textContent"), read("reel2", "textContent"),
    }, 0.0);
    // 100 coins less the bet of 20 leaves 80, and the win of 60 makes 140.
    EXPECT_EQ(result["reads"], Json::array({"140", "You win 60!", "\U0001F352", "\U0001F352"}));

    // Five coins do not cover the bet, so the spin takes nothing. No fixed random is needed, as
    // the reels never get to matter.
    Json broke = run("/", kGameQuery, {answer("/api/balance", 200, {{"balance", 5}}), click("spin"), read("balance", "textContent")});
    EXPECT_EQ(broke["reads"], Json::array({"5"}));
}

// A purchase is finished with the store only once the server has answered its credit, and
// that answer says credited or already credited; anything else keeps it unfinished.
TEST_F(PageScript, PurchaseIsFinishedOnlyAfterTheServerCreditsIt)
{
    struct Case {
        const char* name;
        Json credit; // the server's answer, or null for a network failure
        bool finished;
        const char* balance;
    };
    const std::vector<Case> cases = {
        {"credited", answer("/api/credit", 200, {{"credited", true}, {"balance", 1100}}), true, "1100"},
        {"already credited", answer("/api/credit", 200, {{"credited", false}, {"balance", 1100}}), true, "1100"},
        {"refused", answer("/api/credit", 409, {{"error", "receipt does not verify"}}), false, "100"},
        {"server unreachable", nullptr, false, "100"},
    };
    const std::string receipt = purchaseRecord(kStoreReceipt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json actions = {kStartBalance, answer("/api/ticket", 200, {{"ticket", "77&x=1"}}), click("buy-coin_1")};
        if (!c.credit.is_null())
            actions.push_back(c.credit);
        actions.push_back(call("puchaseCallbackResult", {"77&x=1", receipt}));
        actions.push_back(read("balance", "textContent"));
        Json result = run("/", kGameQuery, actions);
        Json trace = startThen({
            R"(fetch POST /api/ticket {"uid":"u-9","product":"coin_1"})",
            "nav vantrel://purchase?productid=coin_1&ticket=77%26x%3D1",
            "fetch POST /api/credit " + Ordered({{"uid", "u-9"}, {"ticket", "77&x=1"}, {"receipt", receipt}}).dump(),
        });
        if (c.finished)
            trace.push_back("nav vantrel://purchase_finish?id=GPA.3312-7");
        EXPECT_EQ(result["trace"], trace);
        EXPECT_EQ(result["reads"], Json::array({c.balance}));
    }
}

TEST_F(PageScript, UnfinishedPurchasesAreCreditedOnceTheStoreIsReady)
{
    const std::string second = R"({"Store":"GooglePlay","TransactionID":"GPA.0001-2","Payload":"{}"})";
    // As the app lists them: the ticket where its record has the store.
    Json list = Json::array({{{"ticket", "41"}, {"productID", "coin_1"}, {"receipt", kStoreReceipt}},
                             {{"ticket", "42"}, {"productID", "coin_2"}, {"receipt", second}}});
    Json result = run("/", kGameQuery, {
        kStartBalance,
        call("purchaseAppReady", {"false"}),
        call("purchaseAppReady", {"true"}),
        // The second credit is refused: that purchase stays for the next start.
        answer("/api/credit", 200, {{"credited", true}, {"balance", 1100}}),
        answer("/api/credit", 400, {{"error", "unknown ticket"}}),
        call("unfinishedPurchasesCallback", {base64(list.dump(2))}),
        call("unfinishedPurchasesCallback", {""}),
    });
    EXPECT_EQ(result["trace"], startThen({
        "nav vantrel://purchase_pending",
        "fetch POST /api/credit " + Ordered({{"uid", "u-9"}, {"ticket", "41"}, {"receipt", purchaseRecord(kStoreReceipt)}}).dump(),
        "fetch POST /api/credit " + Ordered({{"uid", "u-9"}, {"ticket", "42"}, {"receipt", purchaseRecord(second, "coin_2")}}).dump(),
        "nav vantrel://purchase_finish?id=GPA.3312-7",
    }));
}

// The page credits nothing itself: after the advert it waits for the balance of the server,
// which the ad network tells of an advert watched to the end.
TEST_F(PageScript, AShownAdvertWaitsForTheServersReward)
{
    const std::string unit = "9c2b4d6f8a0e1357";
    const Json waitedBalance = answer("/api/balance", 200, {{"balance", 100}, {"rewards", 0}});
    const Json noNewReward = answer("/api/balance", 200, {{"balance", 1100}, {"rewards", 1}});
    Json result = run("/", kGameQuery, {
        kStartBalance,
        // Watched to the end: the second wait sees the reward.
        click("watchAd"), call("adLoadCallback", {unit, "0", ""}),
        waitedBalance, answer("/api/balance", 200, {{"balance", 1100}, {"rewards", 1}}),
        call("adShowCallback", {unit, "0", "aW1wcmVzc2lvbg=="}), read("balance", "textContent"), read("moreNote", "textContent"),
        // Closed early: no reward in any wait.
        click("watchAd"), call("adLoadCallback", {unit, "0", ""}),
        noNewReward, noNewReward, noNewReward, noNewReward,
        call("adShowCallback", {unit, "0", "eA=="}), read("balance", "textContent"), read("moreNote", "textContent"),
        // Another unit's, or not shown: nothing is asked.
        click("watchAd"), call("adLoadCallback", {unit, "0", ""}), call("adShowCallback", {"other", "0", "eA=="}),
        call("adShowCallback", {unit, "-10", ""}),
        click("watchAd"), call("adLoadCallback", {unit, "1", "NoFill"}), read("moreNote", "textContent"),
    });
    const std::string load = "nav vantrel://ad_load_v2?id=" + unit + "&type=1";
    const std::string show = "nav vantrel://ad_show_v2?id=" + unit + "&type=1";
    const std::string wait0 = "fetch GET /api/balance?uid=u-9&rewards_after=0";
    const std::string wait1 = "fetch GET /api/balance?uid=u-9&rewards_after=1";
    EXPECT_EQ(result["trace"], startThen({
        load, show, wait0, wait0,
        load, show, wait1, wait1, wait1, wait1,
        load, show,
        load,
    }));
    EXPECT_EQ(result["reads"], Json::array({"1100", "Reward credited", "1100", "No reward for that advert", "No advert now: NoFill"}));
}

// The cells of the panel's query table, row by row.
std::vector<std::vector<std::string>> tableRows(const Json& rows)
{
    std::vector<std::vector<std::string>> out;
    for (const Json& row : rows) {
        out.emplace_back();
        for (const Json& cell : row["children"])
            out.back().push_back(cell["textContent"]);
    }
    return out;
}

TEST_F(PageScript, QueryIsShownAsReceivedWithBase64ValuesDecodedAsText)
{
    using Rows = std::vector<std::vector<std::string>>;
    // "PGI+QW5uPC9iPg==" is <b>Ann</b>; "Pj4+" is >>>. The app sends Base64 unencoded, so "+" stays.
    Json game = run("/", "?&appid=4417&uid=u-1&name=PGI+QW5uPC9iPg==&picture=Pj4+&language=&audid=x%2By&launchurl=!!",
                    Json::array({read("query", "children")}));
    EXPECT_EQ(tableRows(game["reads"][0]), (Rows{{"key", "value", "decoded"}, {"appid", "4417", ""}, {"uid", "u-1", ""},
                                                 {"name", "PGI+QW5uPC9iPg==", "<b>Ann</b>"}, {"picture", "Pj4+", ">>>"},
                                                 {"language", "", ""}, {"audid", "x%2By", ""},
                                                 {"launchurl", "!!", "(not Base64)"}}));
    // The login page decodes nothing.
    Json login = run("/AppLogin.html", "?store=a&countryCode=%3Cx%3E&name=R1VFU1Q=", Json::array({read("query", "children")}));
    EXPECT_EQ(tableRows(login["reads"][0]),
              (Rows{{"key", "value", "decoded"}, {"store", "a", ""}, {"countryCode", "%3Cx%3E", ""}, {"name", "R1VFU1Q=", ""}}));
}

TEST_F(PageScript, EachPageSaysWhichGameSiteItIsOn)
{
    struct Case {
        std::string path;
        std::string query;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"/", kGameQuery, "Game page, live site"},
        {"/review", kGameQuery, "Game page, review site"},
        {"/AppLogin.html", "?store=a", "Login page, live site"},
        {"/review/AppLogin.html", "?store=a", "Login page, review site"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(run(c.path, c.query, Json::array({read("site", "textContent")}))["reads"], Json::array({c.label}));
    }
}

// The shop and the advert come from the rows of the static data that the app keeps.
TEST_F(PageScript, ChoicesComeOnlyFromRowsTheAppKeeps)
{
    GameHost host({.staticJson = R"({"systems": {"data": []},
      "payment_market": {"data": [{"id": "a", "live": "ON", "coins": "500"}, {"id": "b", "live": "on", "coins": "7"}, {"id": "c"},
        {"live": "ON", "coins": "9"}, {"id": "</script>", "live": "ON"}]},
      "ads": {"data": [
        {"id": "100", "enabled": "1", "placement_id_aos": "u0", "name_key": "old", "type": "1"},
        {"id": "1x", "enabled": "1", "placement_id_aos": "u1", "name_key": "bad", "type": "1"},
        {"id": "103", "enabled": "0", "placement_id_aos": "u3", "name_key": "off", "type": "1"},
        {"id": "104", "enabled": "1", "placement_id_aos": "", "name_key": "none", "type": "1"},
        {"id": "105", "enabled": "1", "placement_id_aos": "u5", "name_key": "i", "type": "3"},
        {"id": "106", "enabled": "1", "placement_id_aos": "u6", "name_key": "r", "type": "1"}
      ]}})"});
    host.start();
    Json result = runOn(host, "/", kGameQuery, {read("shop", "children"), read("buy-a", "id"), read("buy-b", "id"), click("watchAd")});
    Json names = Json::array();
    for (const Json& item : result["reads"][0])
        names.push_back(item["children"][0]["textContent"]);
    EXPECT_EQ(names, Json::array({"500 coins", "</script>", "7 coins (not on sale)", "c (not on sale)"}));
    EXPECT_EQ(result["reads"][1], "buy-a");
    EXPECT_EQ(result["reads"][2], nullptr);
    EXPECT_EQ(result["navigations"].back(), "vantrel://ad_load_v2?id=u6&type=1");

    // Without a rewarded unit there is no advert to watch.
    GameHost none({.staticJson = R"({"ads": {"data": [{"id": "105", "enabled": "1", "placement_id_aos": "u5", "type": "3"}]}})"});
    none.start();
    EXPECT_EQ(runOn(none, "/", kGameQuery, Json::array({read("watchAd", "disabled")}))["reads"], Json::array({true}));
}

// A team points the demo at a game server of its own in the static data.
TEST_F(PageScript, TheGameServerIsWhereTheStaticDataSays)
{
    GameHost host({.staticJson = R"({"systems": {"data": [{"key": "game_api_url", "value": "http://127.0.0.1:9/game/"}]},
      "payment_market": {"data": [{"id": "coin_1", "live": "ON", "coins": "1000"}]}})"});
    host.start();
    Json result = runOn(host, "/", kGameQuery, {
        answer("http://127.0.0.1:9/game/api/balance", 200, {{"balance", 70}}),
        answer("http://127.0.0.1:9/game/api/ticket", 200, {{"ticket", "5"}}),
        click("buy-coin_1"), read("balance", "textContent"),
    });
    EXPECT_EQ(result["trace"], Json::array({
        "fetch GET /static.json", "nav vantrel://user_info?id=u-9", "fetch GET http://127.0.0.1:9/game/api/balance?uid=u-9",
        "nav vantrel://purchase_req_ready",
        R"(fetch POST http://127.0.0.1:9/game/api/ticket {"uid":"u-9","product":"coin_1"})",
        "nav vantrel://purchase?productid=coin_1&ticket=5",
    }));
    EXPECT_EQ(result["reads"], Json::array({"70"}));
}

// Served where there is no static data, the page still starts: it tells the app who signed in
// and asks for the store, and its own site for the balance.
TEST_F(PageScript, WithoutStaticDataTheGamePageStillStarts)
{
    Json result = run("/", kGameQuery, {
        answer("/static.json", 404, {{"error", "not found"}}), kStartBalance,
        read("balance", "textContent"), read("shopNote", "textContent"), read("watchAd", "disabled"),
    });
    EXPECT_EQ(result["navigations"], Json::array({"vantrel://user_info?id=u-9", "vantrel://purchase_req_ready"}));
    EXPECT_EQ(result["reads"], Json::array({"100", "No shop: static data: status 404", true}));
}

TEST_F(PageScript, EveryGamePageFunctionLogsItsCallWithBase64Decoded)
{
    Json actions = Json::array({
        call("ReqArdoToWebMsg", {"keydown", "27"}),
        call("adLoadCallback", {"9c2b4d6f8a0e1357", "1", "NoFill"}),
        call("adIsLoadedCallback", {1}),
        call("adPreloadStateCallback", {"7ZWc6rWtIG9r"}),
        call("deeplinkResultCallbackV2", {"7ZWc6rWtIG9r", ""}),
        call("finishPurchaseCallback", {"no transactionID"}),
    });
    // The remaining functions are called without arguments: they too have to write their line
    // instead of failing on a missing value.
    for (const char* name : {"appleDeviceNotificationPermissionCallback", "setPicture", "loginFailed", "puchaseCallbackFailed",
                             "purchaseCallbackRestorePurchase", "unfinishedPurchasesCallback",
                             "purchaseAppReady", "adShowCallback", "deeplinkResultCallback", "afDeeplinkResultCallback",
                             "appUpdateFriends", "appShare", "appShareForInvite", "appReviewResult",
                             "accountLinkageLoginComplete", "appleATTStatus", "appleDeviceNotificationPermissionStatus",
                             "notificationPermissionChangedCallback"})
        actions.push_back(call(name, Json::array()));
    Json result = run("/", "?&appid=1", actions);

    // Three lines come on top of one for each call: the start's command, the back key and the
    // unfinished purchase. The size is asserted first because the checks below index into the log.
    const Json& log = result["log"];
    // The start's command comes first; the back key and the finish result add lines of their
    // own, before the call's, since the page's own function runs first.
    ASSERT_EQ(log.size(), actions.size() + 3);
    EXPECT_EQ(log[0], "sent vantrel://purchase_req_ready");
    EXPECT_EQ(log[1], "back key: this page stays open");
    EXPECT_EQ(log[2], "called ReqArdoToWebMsg('keydown', '27')");
    // The unit id has the length and the letters of Base64 as well, yet its line shows no decoded
    // text.
    EXPECT_EQ(log[3], "called adLoadCallback('9c2b4d6f8a0e1357', '1', 'NoFill')");
    EXPECT_EQ(log[4], "called adIsLoadedCallback(1)");
    // The number in brackets is the position of the argument that was decoded. An empty argument,
    // as in the next call, adds nothing.
    EXPECT_EQ(log[5], "called adPreloadStateCallback('7ZWc6rWtIG9r')  [0] 한국 ok");
    EXPECT_EQ(log[6], "called deeplinkResultCallbackV2('7ZWc6rWtIG9r', '')  [0] 한국 ok");
    EXPECT_EQ(log[7], "purchase not finished: no transactionID");
    EXPECT_EQ(log[8], "called finishPurchaseCallback('no transactionID')");
    // None of these calls makes the page send a command when no purchase or advert is under way.
    EXPECT_EQ(result["navigations"], Json::array({"vantrel://purchase_req_ready"}));
}

} // namespace
} // namespace gamehost
