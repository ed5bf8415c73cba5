// The pages' own scripts, run by node against a minimal document: which command addresses
// they navigate to, and what their page functions do. The page library they load is the one
// the host serves.
#include "gamehost/GameHost.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/CommandOutput.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace gamehost {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class PageScript : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("gamehost-pages-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
        m_host.start();
    }

    void TearDown() override
    {
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    // Fetches the page at path + query from the host and runs the actions on it.
    Json run(const std::string& path, const std::string& query, const Json& actions)
    {
        httplib::Client client("127.0.0.1", m_host.port());
        client.set_url_encode(false);
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(10));
        auto res = client.Get(path + query);
        if (!res || res->status != 200) {
            ADD_FAILURE() << "no page at " << path;
            return Json::object();
        }
        std::ofstream(m_dir / "page.html", std::ios::binary) << res->body;
        std::ofstream(m_dir / "actions.json", std::ios::binary) << actions.dump();
        auto library = client.Get("/vantrel-bridge.js");
        if (!library || library->status != 200) {
            ADD_FAILURE() << "no page library";
            return Json::object();
        }
        std::ofstream(m_dir / "vantrel-bridge.js", std::ios::binary) << library->body;

        const fs::path harness = fs::path(__FILE__).parent_path() / "PageHarness.js";
        // Paths of our own making; the query is single-quoted and carries no quote.
        std::string command = std::string(VANTREL_NODE) + " '" + harness.string() + "' '" + (m_dir / "page.html").string()
            + "' '" + query + "' '" + (m_dir / "actions.json").string() + "' '" + (m_dir / "vantrel-bridge.js").string() + "'";
        std::string output = testsupport::commandOutput(command);
        Json result = Json::parse(output, nullptr, false);
        if (!result.is_object() || result.contains("error"))
            ADD_FAILURE() << "page script failed: " << output;
        return result;
    }

    GameHost m_host;
    fs::path m_dir;
};

Json set(const std::string& id, const std::string& prop, const Json& to)
{
    return {{"set", id}, {"prop", prop}, {"to", to}};
}
Json click(const std::string& id) { return {{"click", id}}; }
Json change(const std::string& id) { return {{"change", id}}; }
Json read(const std::string& id, const std::string& prop) { return {{"read", id}, {"prop", prop}}; }
Json call(const std::string& name, const Json& args) { return {{"call", name}, {"args", args}}; }

TEST_F(PageScript, LoginPageSendsTheApploginCommands)
{
    Json result = run("/AppLogin.html", "?store=a&ios13=0&existUser=0&language=", {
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
    EXPECT_EQ(result["reads"], Json::array({false}));
}

TEST_F(PageScript, ReturningPlayerSignsInWithoutAcceptingTheTermsAgain)
{
    Json result = run("/AppLogin.html", "?store=a&existUser=1&language=ko", {
        read("policy", "checked"), read("lang", "value"), click("guest"),
    });
    EXPECT_EQ(result["reads"], Json::array({true, "ko"}));
    EXPECT_EQ(result["navigations"], Json::array({"applogin://req_login?type=guest&restart=0"}));
}

TEST_F(PageScript, LoginPageShowsWhatTheAppTellsIt)
{
    Json result = run("/AppLogin.html", "?store=a", {
        call("loginFailed", {"user cancelled login"}), read("error", "textContent"), read("error", "hidden"),
        call("appleATTStatus", {"1"}), read("att", "textContent"),
        call("notificationPermissionChangedCallback", {"Authorized"}), read("noti", "textContent"),
    });
    EXPECT_EQ(result["reads"], Json::array({"Sign-in failed: user cancelled login", false, "allowed", "Authorized (answered)"}));
}

TEST_F(PageScript, GamePageEncodesEveryValueItSends)
{
    Json result = run("/", "?&appid=1&uid=9", {
        read("product", "value"),
        set("ticket", "value", "77&x=1"), click("purchase"),
        set("popupText", "value", "Hello world?&=+%/:"), click("popup"),
        click("adLoad"), click("adIsLoaded"), click("adShow"),
        set("knownUnits", "value", "0"), change("knownUnits"), click("adShow"),
        click("purchaseReady"), click("purchasePending"), click("adPreload"),
        click("close"),
    });
    EXPECT_EQ(result["reads"], Json::array({"coin_1"}));
    EXPECT_EQ(result["navigations"], Json::array({
        "vantrel://purchase?productid=coin_1&ticket=77%26x%3D1",
        "vantrel://popup_common?desc=Hello%20world%3F%26%3D%2B%25%2F%3A&btn_ok=OK",
        // The rewarded placement is chosen at first.
        "vantrel://ad_load_v2?id=9c2b4d6f8a0e1357&type=1",
        "vantrel://ad_isloaded?id=9c2b4d6f8a0e1357&type=1",
        "vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=1",
        "vantrel://ad_show_v2?id=3f9a0c2e7b8d1456&type=2",
        "vantrel://purchase_req_ready",
        "vantrel://purchase_pending",
        "vantrel://ad_preload_state",
        "vantrel://close",
    }));
}

TEST_F(PageScript, PurchaseResultFillsTheTransactionToFinish)
{
    // {"store":"GooglePlay","productID":"coin_1","receipt":"{\"Store\":\"GooglePlay\",\"TransactionID\":\"GPA.3312-7\",\"Payload\":\"{}\"}"}
    const std::string receipt = "eyJzdG9yZSI6Ikdvb2dsZVBsYXkiLCJwcm9kdWN0SUQiOiJjb2luXzEiLCJyZWNlaXB0Ijoie1wiU3RvcmVcIjpcIkdvb2dsZVBs"
                                "YXlcIixcIlRyYW5zYWN0aW9uSURcIjpcIkdQQS4zMzEyLTdcIixcIlBheWxvYWRcIjpcInt9XCJ9In0=";
    Json result = run("/", "?&appid=1", {
        call("puchaseCallbackResult", {"77", receipt}), read("transaction", "value"), click("purchaseFinish"),
    });
    EXPECT_EQ(result["reads"], Json::array({"GPA.3312-7"}));
    EXPECT_EQ(result["navigations"], Json::array({"vantrel://purchase_finish?id=GPA.3312-7"}));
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
    for (const char* name : {"appleDeviceNotificationPermissionCallback", "setPicture", "loginFailed", "puchaseCallbackFailed",
                             "purchaseCallbackRestorePurchase", "unfinishedPurchasesCallback",
                             "purchaseAppReady", "adShowCallback", "deeplinkResultCallback", "afDeeplinkResultCallback",
                             "appUpdateFriends", "appShare", "appShareForInvite", "appReviewResult",
                             "accountLinkageLoginComplete", "appleATTStatus", "appleDeviceNotificationPermissionStatus",
                             "notificationPermissionChangedCallback"})
        actions.push_back(call(name, Json::array()));
    Json result = run("/", "?&appid=1", actions);

    const Json& log = result["log"];
    ASSERT_EQ(log.size(), actions.size() + 2); // the back key and the finish result add lines of their own
    EXPECT_EQ(log[0], "called ReqArdoToWebMsg('keydown', '27')");
    EXPECT_EQ(log[1], "back key: this page stays open");
    EXPECT_EQ(log[2], "called adLoadCallback('9c2b4d6f8a0e1357', '1', 'NoFill')");
    EXPECT_EQ(log[3], "called adIsLoadedCallback(1)");
    EXPECT_EQ(log[4], "called adPreloadStateCallback('7ZWc6rWtIG9r')  [0] 한국 ok");
    EXPECT_EQ(log[5], "called deeplinkResultCallbackV2('7ZWc6rWtIG9r', '')  [0] 한국 ok");
    EXPECT_EQ(log[6], "called finishPurchaseCallback('no transactionID')");
    EXPECT_EQ(log[7], "purchase not finished: no transactionID");
    EXPECT_TRUE(result["navigations"].empty());
}

} // namespace
} // namespace gamehost
