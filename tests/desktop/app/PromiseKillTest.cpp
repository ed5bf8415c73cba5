// The purchase promise with the real pages: the desktop app is killed with SIGKILL while the
// demo game page credits and finishes purchases on the game server, and restarted on the same
// data folder. At the end every purchase the store delivered is credited once and none is
// left unfinished. A shorter run than the simulator's soak (tests/soak/).
#include "DesktopProcess.hpp"

#include "gamehost/GameHost.hpp"
#include "sdk/store/StoreSigningKey.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <random>
#include <set>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

std::string queryValue(const std::string& url, const std::string& key)
{
    auto at = url.find("&" + key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return url.substr(at, url.find('&', at) - at);
}

// The store's transaction ids of the purchase records the app handed to the page.
std::string base64Decode(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        auto d = digits.find(c);
        if (d == std::string::npos)
            break;
        value = (value << 6) | unsigned(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xff);
        }
    }
    return out;
}

TEST(PromiseKill, EveryPurchaseThePageWasGivenIsCreditedOnceAcrossKills)
{
    testsupport::TempDir app;
    testsupport::TempDir server;
    gamehost::GameHostOptions options;
    options.dataDir = server.path();
    options.receiptKey = sdk::storeSigningKey(app.path() / "store").publicKey;
    gamehost::GameHost host(options);
    host.start();
    httplib::Client client(host.baseUrl());

    std::mt19937 rng(std::random_device{}());
    std::set<std::string> delivered; // transactions handed to the page
    std::string uid;
    const int rounds = 5;
    for (int round = 0; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DesktopProcess vantrel({"--control", "--auto", "--data", app.path().string(), "--game-host", host.baseUrl()});
        vantrel.until("scene", {{"name", "IntroScene"}}, 40);
        vantrel.until("page_finished", {{"status", 200}});
        vantrel.page("applogin://req_login?type=guest&restart=0");
        vantrel.until("scene", {{"name", "InGameScene"}});
        for (auto& e : vantrel.until("page_finished", {{"status", 200}}))
            if (e["ev"] == "page_finished")
                uid = queryValue(e["url"].get<std::string>(), "uid");
        ASSERT_FALSE(uid.empty());
        if (round < rounds) {
            // Buy with a ticket of the server, and die somewhere in what follows.
            auto ticket = client.Post("/api/ticket", nlohmann::json{{"uid", uid}, {"product", "coin_1"}}.dump(),
                                      "application/json");
            ASSERT_TRUE(ticket && ticket->status == 200);
            std::string t = nlohmann::json::parse(ticket->body).value("ticket", "");
            vantrel.page("vantrel://purchase?productid=coin_1&ticket=" + t);
            vantrel.seconds(std::uniform_real_distribution<double>(0.0, 1.5)(rng));
        } else {
            vantrel.seconds(3); // the page credits and finishes what is left
            vantrel.page("vantrel://purchase_pending");
            vantrel.seconds(1);
        }
        for (const std::string& js : vantrel.scripts())
            if (js.rfind("puchaseCallbackResult('", 0) == 0) {
                auto start = js.find("', '") + 4;
                auto record = nlohmann::json::parse(base64Decode(js.substr(start, js.rfind("');") - start)), nullptr, false);
                if (record.is_object()) {
                    auto receipt = nlohmann::json::parse(record.value("receipt", ""), nullptr, false);
                    if (receipt.is_object())
                        delivered.insert(receipt.value("TransactionID", ""));
                }
            }
        if (round < rounds) {
            ::kill(vantrel.pid(), SIGKILL);
        } else {
            std::string last;
            for (const std::string& js : vantrel.scripts())
                if (js.rfind("unfinishedPurchasesCallback('", 0) == 0)
                    last = js;
            ASSERT_FALSE(last.empty());
            std::string list = base64Decode(last.substr(29, last.size() - 32));
            // None left: the app sends no list at all then.
            EXPECT_TRUE(list.empty() || nlohmann::json::parse(list, nullptr, false) == nlohmann::json::array()) << last;
            EXPECT_EQ(vantrel.exit(), 0);
        }
    }
    // Each delivered purchase credited once: 1000 coins of coin_1 each, nothing more.
    auto balance = client.Get("/api/balance?uid=" + uid);
    ASSERT_TRUE(balance);
    EXPECT_FALSE(delivered.empty());
    EXPECT_EQ(nlohmann::json::parse(balance->body).value("balance", -1LL), 1000LL * (long long)delivered.size())
        << delivered.size() << " delivered";
}

} // namespace
} // namespace desktoptest
