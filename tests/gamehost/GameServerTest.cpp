#include "gamehost/GameHost.hpp"
#include "gamehost/GameServer.hpp"

#include "engine/prefs/TempDir.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"
#include "sdk/store/StoreSigningKey.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace gamehost {
namespace {

using Json = nlohmann::json;

struct Answer {
    int status = 0;
    Json body;
};

Answer call(const GameHost& host, const std::string& method, const std::string& target, const std::string& body = "")
{
    httplib::Client client("127.0.0.1", host.port());
    // Bounds against a hung server only.
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    httplib::Result result = method == "GET" ? client.Get(target) : client.Post(target, body, "application/json");
    if (!result)
        return {-1, Json()};
    return {result->status, Json::parse(result->body, nullptr, false)};
}

Answer post(const GameHost& host, const std::string& path, const Json& body)
{
    return call(host, "POST", path, body.dump());
}

long long balanceOf(const GameHost& host, const std::string& uid)
{
    Answer answer = call(host, "GET", "/api/balance?uid=" + uid);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body.value("balance", -1LL);
}

// The store's receipt text of a Google Play purchase, signed with key.
std::string storeReceipt(const std::string& tx, const std::string& storeProduct, const sdk::StoreSigningKey& key)
{
    sdk::GooglePlayReceipt receipt;
    receipt.orderId = tx;
    receipt.packageName = "com.orbenda.vantrel";
    receipt.productId = storeProduct;
    receipt.purchaseToken = "token." + tx;
    receipt.purchaseTime = 1700000000000;
    receipt.signature = key.signBase64(receipt.purchaseJson());
    return receipt.toReceiptText();
}

// The purchase record the app hands to the page's puchaseCallbackResult.
std::string pageReceipt(const std::string& productID, const std::string& storeReceiptText)
{
    return Json{{"store", "GooglePlay"}, {"productID", productID}, {"receipt", storeReceiptText}}.dump();
}

std::string coin(int n)
{
    return "com.orbenda.vantrel.coin_" + std::to_string(n);
}

std::string base64(const std::string& text)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int value = 0;
    int bits = -6;
    for (unsigned char c : text) {
        value = ((value << 8) | c) & 0xffffff;
        for (bits += 8; bits >= 0; bits -= 6)
            out += alphabet[(value >> bits) & 63];
    }
    if (bits > -6)
        out += alphabet[((value << 8) >> (bits + 8)) & 63];
    while (out.size() % 4)
        out += '=';
    return out;
}

// The Base64 impression data the page's adShowCallback receives for a show of unit.
std::string impressionOf(const std::string& unit, int creative)
{
    return base64(Json{{"AdUnitIdentifier", unit}, {"AdFormat", "REWARDED"}, {"NetworkName", "Sandbox"},
        {"CreativeIdentifier", "sandbox-creative-" + std::to_string(creative)}, {"Revenue", 0.012}}
                      .dump());
}

struct GameServerTest : ::testing::Test {
    prefs_test::TempDir dir;
    sdk::StoreSigningKey key = sdk::storeSigningKey(dir.path() / "store");
    std::unique_ptr<GameHost> host;

    void SetUp() override { start(); }
    void start()
    {
        GameHostOptions options;
        options.dataDir = dir.path() / "gamehost";
        options.receiptKey = key.publicKeyBase64();
        host = std::make_unique<GameHost>(options);
        host->start();
    }
    void restart()
    {
        host.reset();
        start();
    }
    std::string ticket(const std::string& uid, const std::string& product)
    {
        Answer answer = post(*host, "/api/ticket", {{"uid", uid}, {"product", product}});
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.body.value("ticket", "");
    }
};

TEST_F(GameServerTest, TicketsAreNewEachTimeAndOnlyForProductsOnSale)
{
    const std::string first = ticket("p1", "coin_1");
    const std::string second = ticket("p1", "coin_1");
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);

    struct Case {
        const char* body;
        int status;
    };
    const Case refusals[] = {
        {R"({"uid":"p1","product":"coin_9"})", 404},
        {R"({"uid":"p1","product":"coin_legacy"})", 404}, // not on sale
        {R"({"uid":"p1","product":"com.orbenda.vantrel.coin_1"})", 404}, // a store id is not the product
        {R"({"uid":"","product":"coin_1"})", 400},
        {R"({"product":"coin_1"})", 400},
        {R"({"uid":"p1","product":"coin_1")", 400},
        {R"(["p1","coin_1"])", 400},
    };
    for (const Case& c : refusals) {
        Answer answer = call(*host, "POST", "/api/ticket", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        EXPECT_TRUE(answer.body.is_object() && answer.body["error"].is_string()) << c.body << " " << answer.body;
    }
}

TEST_F(GameServerTest, EachStoreTransactionIsCreditedOnceToTheTicketsPlayerAndProduct)
{
    const std::string t1 = ticket("p1", "coin_1");
    const std::string t2 = ticket("p2", "coin_1");
    const std::string t3 = ticket("p1", "coin_2");
    const sdk::StoreSigningKey otherKey = sdk::storeSigningKey(dir.path() / "other");
    std::string tampered = storeReceipt("GPA.B", coin(1), key);
    tampered.replace(tampered.find("token.GPA.B"), 11, "token.GPA.C");
    std::string unsigned_ = storeReceipt("GPA.B", coin(1), key);
    unsigned_.replace(unsigned_.find("signature") + 14, 88, "");

    struct Case {
        const char* name;
        std::string body;
        int status;
        bool credited;
        long long balance; // p1's after the request
    };
    auto credit = [](const std::string& ticket, const std::string& receipt, const std::string& uid = "p1") {
        return Json{{"uid", uid}, {"ticket", ticket}, {"receipt", receipt}}.dump();
    };
    const Case cases[] = {
        {"first credit", credit(t1, pageReceipt("coin_1", storeReceipt("GPA.A", coin(1), key))), 200, true, 1000},
        {"the same transaction again", credit(t1, pageReceipt("coin_1", storeReceipt("GPA.A", coin(1), key))), 200, false, 1000},
        {"the same transaction with another ticket", credit(t3, storeReceipt("GPA.A", coin(1), key)), 200, false, 1000},
        {"unknown ticket", credit("999999", storeReceipt("GPA.B", coin(1), key)), 404, false, 1000},
        {"a ticket that is no number", credit("abc", storeReceipt("GPA.B", coin(1), key)), 404, false, 1000},
        {"another player's ticket", credit(t2, storeReceipt("GPA.B", coin(1), key)), 403, false, 1000},
        {"another product's ticket", credit(t3, storeReceipt("GPA.B", coin(1), key)), 403, false, 1000},
        {"a changed purchase record", credit(t1, tampered), 403, false, 1000},
        {"signed with another key", credit(t1, storeReceipt("GPA.B", coin(1), otherKey)), 403, false, 1000},
        {"not signed", credit(t1, unsigned_), 403, false, 1000},
        {"a product not sold here", credit(t1, storeReceipt("GPA.B", "com.orbenda.vantrel.gems", key)), 404, false, 1000},
        {"no receipt", Json{{"uid", "p1"}, {"ticket", t1}}.dump(), 400, false, 1000},
        {"a receipt that is no receipt", credit(t1, "{\"Store\":\"GooglePlay\"}"), 400, false, 1000},
        {"malformed body", "{\"uid\":\"p1\",", 400, false, 1000},
        {"no player", credit(t1, storeReceipt("GPA.B", coin(1), key), ""), 400, false, 1000},
        {"the store's receipt text as it is", credit(t1, storeReceipt("GPA.B", coin(1), key)), 200, true, 2000},
        {"coins of the product", credit(t3, storeReceipt("GPA.D", coin(2), key)), 200, true, 7500},
        // What puchaseCallbackResult hands the page: the record in Base64.
        {"the record in Base64, as the page has it",
         credit(t1, base64(pageReceipt("coin_1", storeReceipt("GPA.E", coin(1), key)))), 200, true, 8500},
        {"Base64 of something else", credit(t1, base64("not a receipt")), 400, false, 8500},
        // A purchase whose binding went with a killed finish comes back with no ticket.
        {"a credited purchase brought back without its ticket", credit("", storeReceipt("GPA.A", coin(1), key)), 200,
         false, 8500},
        {"a new purchase without a ticket", credit("", storeReceipt("GPA.Z", coin(1), key)), 404, false, 8500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = call(*host, "POST", "/api/credit", c.body);
        ASSERT_TRUE(answer.body.is_object()) << answer.status;
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 200) {
            EXPECT_EQ(answer.body.value("credited", !c.credited), c.credited) << answer.body;
            EXPECT_EQ(answer.body.value("balance", -1LL), c.balance) << answer.body;
            if (!c.credited) {
                EXPECT_EQ(answer.body.value("reason", ""), "already credited");
            }
        } else {
            EXPECT_FALSE(answer.body.value("error", "").empty()) << answer.body;
            EXPECT_FALSE(answer.body.contains("credited")) << answer.body;
        }
        EXPECT_EQ(balanceOf(*host, "p1"), c.balance);
        EXPECT_EQ(balanceOf(*host, "p2"), 0);
    }
}

TEST_F(GameServerTest, BalanceOfAPlayerWithNothingIsZeroAndAUidIsNeeded)
{
    EXPECT_EQ(balanceOf(*host, "nobody"), 0);
    Answer answer = call(*host, "GET", "/api/balance");
    EXPECT_EQ(answer.status, 400);
    EXPECT_TRUE(answer.body["error"].is_string());
}

// Ids longer than any real one are refused before anything is stored; one at the limit is a
// player like any other.
TEST_F(GameServerTest, UidsAndProductsLongerThanTheLimitAreRefusedInWords)
{
    const std::string longest(GameServer::kMaxIdLength, 'u');
    const std::string tooLong(GameServer::kMaxIdLength + 1, 'u');
    const std::string rewarded = "9c2b4d6f8a0e1357";
    const std::string t1 = ticket("p1", "coin_1");
    const std::string receipt = storeReceipt("GPA.L", coin(1), key);
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        Json body;
        int status;
    };
    const Case cases[] = {
        {"ticket, longest uid", "POST", "/api/ticket", {{"uid", longest}, {"product", "coin_1"}}, 200},
        {"ticket, uid too long", "POST", "/api/ticket", {{"uid", tooLong}, {"product", "coin_1"}}, 400},
        {"ticket, product too long", "POST", "/api/ticket", {{"uid", "p1"}, {"product", std::string(GameServer::kMaxIdLength + 1, 'c')}}, 400},
        {"credit, uid too long", "POST", "/api/credit", {{"uid", tooLong}, {"ticket", t1}, {"receipt", receipt}}, 400},
        {"reward, uid too long", "POST", "/api/reward", {{"uid", tooLong}, {"impression", impressionOf(rewarded, 1)}}, 400},
        {"reward, longest uid", "POST", "/api/reward", {{"uid", longest}, {"impression", impressionOf(rewarded, 2)}}, 200},
        {"balance, uid too long", "GET", "/api/balance?uid=" + tooLong, Json(), 400},
        {"balance, longest uid", "GET", "/api/balance?uid=" + longest, Json(), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = call(*host, c.method, c.target, c.body.is_null() ? "" : c.body.dump());
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 400) {
            EXPECT_NE(answer.body.value("error", "").find("longer than " + std::to_string(GameServer::kMaxIdLength) + " characters"),
                std::string::npos)
                << answer.body;
        }
    }
    EXPECT_EQ(balanceOf(*host, longest), 1000);
    EXPECT_EQ(balanceOf(*host, "p1"), 0) << "nothing was credited to anyone";
    // The credit's transaction was not used up by the refusal.
    Answer credit = post(*host, "/api/credit", {{"uid", "p1"}, {"ticket", t1}, {"receipt", receipt}});
    EXPECT_EQ(credit.body.value("credited", false), true) << credit.body;
}

TEST_F(GameServerTest, ARewardedAdvertIsCreditedOncePerImpression)
{
    const std::string rewarded = "9c2b4d6f8a0e1357"; // rewarded_main, reward 1000
    struct Case {
        std::string impression;
        int status;
        bool credited;
        long long balance;
    };
    const Case cases[] = {
        {impressionOf(rewarded, 1), 200, true, 1000},
        {impressionOf(rewarded, 1), 200, false, 1000},
        {impressionOf(rewarded, 2), 200, true, 2000},
        {impressionOf("3f9a0c2e7b8d1456", 3), 400, false, 2000}, // an interstitial earns nothing
        {impressionOf("ffffffffffffffff", 4), 400, false, 2000},
        {"not base64!", 400, false, 2000},
        {base64("[1,2]"), 400, false, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.impression);
        Answer answer = post(*host, "/api/reward", {{"uid", "p1"}, {"impression", c.impression}});
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 200)
            EXPECT_EQ(answer.body.value("credited", !c.credited), c.credited) << answer.body;
        else
            EXPECT_TRUE(answer.body["error"].is_string()) << answer.body;
        EXPECT_EQ(balanceOf(*host, "p1"), c.balance);
    }
}

TEST_F(GameServerTest, ARestartedServerKeepsItsCreditsTicketsAndImpressions)
{
    const std::string t1 = ticket("p1", "coin_1");
    const std::string receipt = pageReceipt("coin_1", storeReceipt("GPA.A", coin(1), key));
    const Json body = {{"uid", "p1"}, {"ticket", t1}, {"receipt", receipt}};
    ASSERT_EQ(post(*host, "/api/credit", body).body.value("credited", false), true);
    ASSERT_EQ(post(*host, "/api/reward", {{"uid", "p1"}, {"impression", impressionOf("9c2b4d6f8a0e1357", 1)}}).status, 200);

    restart();
    EXPECT_EQ(balanceOf(*host, "p1"), 2000);
    Answer again = post(*host, "/api/credit", body);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body.value("credited", true), false) << again.body;
    EXPECT_EQ(again.body.value("balance", -1LL), 2000);
    EXPECT_EQ(post(*host, "/api/reward", {{"uid", "p1"}, {"impression", impressionOf("9c2b4d6f8a0e1357", 1)}})
                  .body.value("credited", true),
        false);
    EXPECT_EQ(post(*host, "/api/credit", {{"uid", "p1"}, {"ticket", t1}, {"receipt", storeReceipt("GPA.B", coin(1), key)}})
                  .body.value("balance", -1LL),
        3000)
        << "the ticket is still known";
    EXPECT_GT(std::stoll(ticket("p1", "coin_1")), std::stoll(t1)) << "ticket numbers are not used again";
}

TEST_F(GameServerTest, ADamagedDatabaseStopsTheStartInsteadOfForgettingCredits)
{
    host.reset();
    const std::filesystem::path db = dir.path() / "gamehost" / GameServer::kDatabaseFileName;
    std::filesystem::remove(std::filesystem::path(db.string() + "-wal"));
    std::filesystem::remove(std::filesystem::path(db.string() + "-shm"));
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    GameHost damaged({.dataDir = dir.path() / "gamehost", .receiptKey = key.publicKey});
    EXPECT_THROW(damaged.start(), std::runtime_error);
    EXPECT_FALSE(damaged.isRunning());
}

TEST(GameServerWithoutKey, RefusesEveryCreditAndKeepsNothingAfterStop)
{
    GameHost host;
    host.start();
    const std::string ticket = post(host, "/api/ticket", {{"uid", "p1"}, {"product", "coin_1"}}).body.value("ticket", "");
    ASSERT_FALSE(ticket.empty());
    const sdk::StoreSigningKey key = [] {
        prefs_test::TempDir dir;
        return sdk::storeSigningKey(dir.path());
    }();
    Answer answer = post(host, "/api/credit", {{"uid", "p1"}, {"ticket", ticket}, {"receipt", storeReceipt("GPA.A", coin(1), key)}});
    EXPECT_EQ(answer.status, 503);
    EXPECT_TRUE(answer.body["error"].is_string());
    ASSERT_EQ(post(host, "/api/reward", {{"uid", "p1"}, {"impression", impressionOf("9c2b4d6f8a0e1357", 1)}}).status, 200);
    host.stop();
    host.start();
    EXPECT_EQ(balanceOf(host, "p1"), 0) << "an in-memory database ends with the server";
}

} // namespace
} // namespace gamehost
