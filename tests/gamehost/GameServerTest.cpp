/*
 * Plays the page, the store and the ad network against a running host and checks what the players
 * end up with. The fixture makes two signing keys in a temporary directory and gives the host
 * their public halves, so tests can sign receipts and reward callbacks that it accepts, or refuses
 * when another key was used. A purchase goes from a ticket and a signed receipt to a credit
 * request, a reward from a signed payload to the callback, and balances are read back with
 * requests of their own. The database lies in the fixture's directory and outlives the host, so a
 * test can restart the server or change the file while it is down.
 */
#include "gamehost/GameHost.hpp"
#include "gamehost/GameServer.hpp"

#include "engine/prefs/TempDir.hpp"
#include "sdk/store/AccountId.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"
#include "sdk/store/StoreSigningKey.hpp"
#include "support/NoReadAccess.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace gamehost {
namespace {

using Json = nlohmann::json;

// The status is -1 when no answer came. The body is JSON's discarded value when the answer was not
// JSON, so tests check for an object before reading fields where that could happen.
struct Answer {
    int status = 0;
    Json body;
};

// Sends a GET, or a JSON POST for any other method name. The body goes out as given, which lets
// tests send text that is not valid JSON; post is for bodies that are.
Answer call(const GameHost& host, const std::string& method, const std::string& target, const std::string& body = "")
{
    httplib::Client client("127.0.0.1", host.port());
    // Bounds against a hung server only.
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    httplib::Result result = method == "GET" ? client.Get(target) : client.Post(target, body, "application/json");
    // A failed connection becomes a status no server sends, so the caller's comparison fails with
    // a message instead of reading an answer that is not there.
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
    // An answer without the field gives -1, which no test expects, so it cannot pass for an empty
    // balance.
    return answer.body.value("balance", -1LL);
}

// The store's receipt text of a Google Play purchase, signed with key; bought by player p1
// unless account says otherwise ("" for a record that names no player).
std::string storeReceipt(const std::string& tx, const std::string& storeProduct, const sdk::StoreSigningKey& key,
    const std::string& account = sdk::obfuscatedAccountId("p1"),
    sdk::ReceiptPurchaseState state = sdk::ReceiptPurchaseState::Purchased)
{
    sdk::GooglePlayReceipt receipt;
    receipt.purchaseState = state;
    receipt.obfuscatedAccountId = account;
    receipt.orderId = tx;
    receipt.packageName = "com.orbenda.vantrel";
    receipt.productId = storeProduct;
    receipt.purchaseToken = "token." + tx;
    receipt.purchaseTime = 1700000000000;
    // The signature covers the purchase record as it stands now, so the other fields must be set
    // before this line; a field changed afterwards makes the receipt one the server refuses.
    receipt.signature = key.signBase64(receipt.purchaseJson());
    return receipt.toReceiptText();
}

// The purchase record the app hands to the page's puchaseCallbackResult.
std::string pageReceipt(const std::string& productID, const std::string& storeReceiptText)
{
    // The store's text is placed inside as a string, not as nested JSON, so its quotes are escaped
    // once more and the server has to unwrap a layer. The credit tests send receipts both with and
    // without this layer.
    return Json{{"store", "GooglePlay"}, {"productID", productID}, {"receipt", storeReceiptText}}.dump();
}

// The id the store knows a product by: coin(1) is com.orbenda.vantrel.coin_1, while tickets name
// the same product coin_1. The server has to match the two.
std::string coin(int n)
{
    return "com.orbenda.vantrel.coin_" + std::to_string(n);
}

// Encodes by shifting bytes into `value` and taking six bits at a time from the top; `bits` is the
// number of bits waiting, less six. For "M", byte 77, `bits` becomes 2 and 77 >> 2 = 19 gives "T".
// Two bits remain, are filled up with zeros to 16 and give "Q", and padding makes it "TQ==".
std::string base64(const std::string& text)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int value = 0;
    int bits = -6;
    // Read as unsigned, since a negative char would set the higher bits of `value` and spoil the
    // bytes before it.
    for (unsigned char c : text) {
        // The mask keeps the last three bytes, which is enough because at most four bits of
        // earlier bytes are still waiting.
        value = ((value << 8) | c) & 0xffffff;
        for (bits += 8; bits >= 0; bits -= 6)
            out += alphabet[(value >> bits) & 63];
    }
    // -6 means nothing is waiting, as after a multiple of three bytes or an empty text, and then
    // no further character is due.
    if (bits > -6)
        out += alphabet[((value << 8) >> (bits + 8)) & 63];
    while (out.size() % 4)
        out += '=';
    return out;
}

// The ad network's reward callback for an advert of unit watched by uid, signed with key.
Json adReward(const std::string& eventId, const std::string& uid, const std::string& unit, const sdk::StoreSigningKey& key)
{
    // The payload travels as text and is signed as that text, so the server has to verify the
    // bytes it received and not JSON it wrote anew. Its reward_amount is 1 while the tests expect
    // 1000 coins for kRewarded, so that field is not the number of coins credited.
    const std::string payload = Json{{"event_id", eventId}, {"user_id", uid}, {"ad_unit", unit},
        {"reward_label", "coins"}, {"reward_amount", 1}}
                                    .dump();
    return {{"payload", payload}, {"signature", key.signBase64(payload)}};
}

constexpr const char* kRewarded = "9c2b4d6f8a0e1357"; // rewarded_main, reward 1000

// The order of the members matters: the keys are made in the directory, and the host, declared
// last, is destroyed first, before the directory holding its database goes. `host` is remade by
// restart, so tests reach it through the pointer.
struct GameServerTest : ::testing::Test {
    prefs_test::TempDir dir;
    sdk::StoreSigningKey key = sdk::storeSigningKey(dir.path() / "store");
    // A separate directory gives a key different from the one for receipts, so the two kinds of
    // signature cannot stand in for each other.
    sdk::StoreSigningKey adsKey = sdk::storeSigningKey(dir.path() / "ads");
    std::unique_ptr<GameHost> host;

    void SetUp() override { start(); }
    void start()
    {
        GameHostOptions options;
        // Puts the database in a file that a later host can open again. A host without a data
        // directory keeps it in memory, as the last test shows.
        options.dataDir = dir.path() / "gamehost";
        options.receiptKey = key.publicKeyBase64();
        options.adRewardKey = adsKey.publicKeyBase64();
        host = std::make_unique<GameHost>(options);
        host->start();
    }
    void restart()
    {
        // The old host is gone before the new one is made, so the two never have the database open
        // at the same time.
        host.reset();
        start();
    }
    // Returns the ticket, a decimal number as text, for a product on sale. A refusal is reported
    // here and gives an empty string.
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
    // Same player and same product as before, so a server that handed an open ticket out again
    // would fail.
    const std::string second = ticket("p1", "coin_1");
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);

    struct Case {
        const char* body;
        int status;
    };
    // 404 answers a well-formed request for something not on sale, 400 a body that is no usable
    // request. The last two are an object without its closing brace and a list in place of an
    // object.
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
        // The object check comes first because indexing any other kind of JSON value by name, null
        // aside, would throw.
        EXPECT_TRUE(answer.body.is_object() && answer.body["error"].is_string()) << c.body << " " << answer.body;
    }
}

TEST_F(GameServerTest, EachStoreTransactionIsCreditedOnceToTheTicketsPlayerAndProduct)
{
    const std::string t1 = ticket("p1", "coin_1");
    const std::string t2 = ticket("p2", "coin_1");
    const std::string t3 = ticket("p1", "coin_2");
    // Makes valid signatures, but with a key the host was not given, so the refusal must come from
    // verifying and not from a malformed signature.
    const sdk::StoreSigningKey otherKey = sdk::storeSigningKey(dir.path() / "other");
    std::string tampered = storeReceipt("GPA.B", coin(1), key);
    // The replacement has the same 11 characters but for the last, so the receipt stays readable
    // and differs from what was signed in its token alone.
    tampered.replace(tampered.find("token.GPA.B"), 11, "token.GPA.C");
    std::string unsigned_ = storeReceipt("GPA.B", coin(1), key);
    // Erases 88 characters starting 14 after the beginning of the word. Both numbers hang on the
    // layout of the receipt text and on the length of a signature, so they have to change along
    // with either.
    unsigned_.replace(unsigned_.find("signature") + 14, 88, "");
    // Correctly signed, in a state nobody has paid in.
    auto inState = [&](const std::string& tx, sdk::ReceiptPurchaseState state) {
        return storeReceipt(tx, coin(1), key, sdk::obfuscatedAccountId("p1"), state);
    };
    using State = sdk::ReceiptPurchaseState;

    // The cases run in order on one database, so each balance is the total of the credits so far,
    // and moving or adding a case shifts the numbers after it.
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
    // A coin_1 purchase adds 1000 and a coin_2 purchase 5500: 1000, 2000, 7500, 8500, 9500. GPA.B
    // is refused many times before it is credited, and GPA.P in three states before it is paid,
    // which shows that a refusal does not use a transaction up. Ticket t1 serves several
    // purchases, so it is the transaction that counts once, not the ticket.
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
        {"a deferred purchase", credit(t1, inState("GPA.P", State::Deferred)), 403, false, 1000},
        {"a cancelled purchase", credit(t1, inState("GPA.P", State::Cancelled)), 403, false, 1000},
        {"a refunded purchase", credit(t1, inState("GPA.P", State::Refunded)), 403, false, 1000},
        {"a credited transaction, its receipt now cancelled", credit(t1, inState("GPA.A", State::Cancelled)), 403,
         false, 1000},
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
        {"the deferred purchase once paid", credit(t1, inState("GPA.P", State::Purchased)), 200, true, 9500},
        {"the paid purchase again", credit(t1, inState("GPA.P", State::Purchased)), 200, false, 9500},
    };
    // The expected answers fix an order of checks. A receipt for the credited GPA.A that is now
    // cancelled gets 403, so signature and state come before the look at past credits. The same
    // transaction with a ticket for another product, or with none, is answered "already credited",
    // so that look comes before the ticket is judged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = call(*host, "POST", "/api/credit", c.body);
        // Ends the test here if the answer is no object, because value() below throws on anything
        // else.
        ASSERT_TRUE(answer.body.is_object()) << answer.status;
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 200) {
            // The default is the opposite of what is expected, so an answer that lacks the field
            // fails instead of passing by luck.
            EXPECT_EQ(answer.body.value("credited", !c.credited), c.credited) << answer.body;
            EXPECT_EQ(answer.body.value("balance", -1LL), c.balance) << answer.body;
            if (!c.credited) {
                EXPECT_EQ(answer.body.value("reason", ""), "already credited");
            }
        } else {
            EXPECT_FALSE(answer.body.value("error", "").empty()) << answer.body;
            EXPECT_FALSE(answer.body.contains("credited")) << answer.body;
        }
        // Read with a request of its own, so the stored balance is checked as well as the one in
        // the answer. p2 stays at 0 although its ticket is used above.
        EXPECT_EQ(balanceOf(*host, "p1"), c.balance);
        EXPECT_EQ(balanceOf(*host, "p2"), 0);
    }
}

// A purchase names its player by the hash of the uid; another player's ticket, or a uid that is
// not the purchase's, gets nothing from it, and the same words whether it was credited or not.
// A record naming nobody (from before purchases named their player) is never credited; one
// credited then is still answered "already credited" to the player it went to, to be finished.
TEST_F(GameServerTest, APurchaseIsCreditedOnlyToThePlayerItNames)
{
    const std::string ticketA = ticket("pa", "coin_1");
    const std::string ticketB = ticket("pb", "coin_1");
    // The host is taken down after the tickets are written, so the database can be changed
    // directly with nobody else using it; start() then opens the changed file.
    host.reset();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path() / "gamehost" / GameServer::kDatabaseFileName).c_str(), &db), SQLITE_OK);
        // Plants a past credit together with the 1000 coins it gave, which is the balance the
        // first cases expect. The ticket goes into the statement without quotes because it is a
        // number, and one call runs both inserts.
        const std::string sql = "INSERT INTO credits (transaction_id, ticket, uid, product, coins) VALUES ('GPA.OLD', "
            + ticketA + ", 'pa', 'coin_1', 1000); INSERT INTO players (uid, coins) VALUES ('pa', 1000);";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    start();

    const std::string ofA = sdk::obfuscatedAccountId("pa");
    const std::string receiptA = storeReceipt("GPA.A", coin(1), key, ofA);
    // Neither of these two receipts names a player. GPA.OLD has the planted credit and GPA.NEW has
    // none, and that alone decides whether pa gets "already credited" or a refusal.
    const std::string oldCredited = storeReceipt("GPA.OLD", coin(1), key, "");
    const std::string oldUncredited = storeReceipt("GPA.NEW", coin(1), key, "");
    const std::string another = "the purchase is another player's";
    const std::string nobody = "the purchase record names no player";
    struct Case {
        const char* name;
        std::string uid, ticket, receipt;
        int status;
        std::string error; // of a refusal
        bool credited;
        long long balanceA; // after the request
    };
    // The refused attempts by pb come before the owner's first credit, so they also show that a
    // stranger cannot use the purchase up. The balance goes from the planted 1000 to 2000 with
    // GPA.A and to 3000 with GPA.A2, which reuses the same ticket.
    const Case cases[] = {
        {"another player's ticket with the owner's receipt", "pb", ticketB, receiptA, 403, another, false, 1000},
        {"another player without a ticket", "pb", "", receiptA, 403, another, false, 1000},
        {"the owner's ticket presented by another player", "pb", ticketA, receiptA, 403, another, false, 1000},
        {"the owner credits it afterwards", "pa", ticketA, receiptA, 200, "", true, 2000},
        {"the owner again", "pa", ticketA, receiptA, 200, "", false, 2000},
        {"the owner without its ticket", "pa", "", receiptA, 200, "", false, 2000},
        {"another player and the credited receipt", "pb", ticketB, receiptA, 403, another, false, 2000},
        {"another player, the credited receipt, no ticket", "pb", "", receiptA, 403, another, false, 2000},
        {"the player's id itself in place of its hash", "pa", ticketA, storeReceipt("GPA.C", coin(1), key, "pa"), 403,
         another, false, 2000},
        {"naming nobody, credited before, by its player", "pa", ticketA, oldCredited, 200, "", false, 2000},
        {"naming nobody, credited before, by its player without a ticket", "pa", "", oldCredited, 200, "", false, 2000},
        {"naming nobody, credited before, by another", "pb", ticketB, oldCredited, 403, nobody, false, 2000},
        {"naming nobody, never credited, by the ticket's player", "pa", ticketA, oldUncredited, 403, nobody, false, 2000},
        {"naming nobody, never credited, by another", "pb", ticketB, oldUncredited, 403, nobody, false, 2000},
        {"the owner's ticket is still good for its next purchase", "pa", ticketA,
         storeReceipt("GPA.A2", coin(1), key, ofA), 200, "", true, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = post(*host, "/api/credit", {{"uid", c.uid}, {"ticket", c.ticket}, {"receipt", c.receipt}});
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 200) {
            EXPECT_EQ(answer.body.value("credited", !c.credited), c.credited) << answer.body;
            if (!c.credited) {
                EXPECT_EQ(answer.body.value("reason", ""), "already credited") << answer.body;
            }
        } else {
            // The whole body is compared, so a refusal that told more than these words, such as
            // whether the purchase was credited, would fail.
            EXPECT_EQ(answer.body, Json({{"error", c.error}}));
        }
        EXPECT_EQ(balanceOf(*host, "pa"), c.balanceA);
        EXPECT_EQ(balanceOf(*host, "pb"), 0);
    }
}

TEST_F(GameServerTest, BalanceOfAPlayerWithNothingIsZeroAndAUidIsNeeded)
{
    // A player the server has never seen has a balance of 0 and is not an error; a request that
    // names nobody is.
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
    // Belongs to a valid player, so that in the credit case below the uid is the one thing wrong.
    const std::string t1 = ticket("p1", "coin_1");
    const std::string receipt = storeReceipt("GPA.L", coin(1), key);
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        Json body;
        int status;
    };
    // Ids are tried at the limit and one character over it. The rewards and the receipt are
    // properly signed, so a refusal must come from the length and not from the signature.
    const Case cases[] = {
        {"ticket, longest uid", "POST", "/api/ticket", {{"uid", longest}, {"product", "coin_1"}}, 200},
        {"ticket, uid too long", "POST", "/api/ticket", {{"uid", tooLong}, {"product", "coin_1"}}, 400},
        {"ticket, product too long", "POST", "/api/ticket", {{"uid", "p1"}, {"product", std::string(GameServer::kMaxIdLength + 1, 'c')}}, 400},
        {"credit, uid too long", "POST", "/api/credit", {{"uid", tooLong}, {"ticket", t1}, {"receipt", receipt}}, 400},
        {"reward, uid too long", "POST", "/api/ad_reward_callback", adReward("e1", tooLong, kRewarded, adsKey), 400},
        {"reward, longest uid", "POST", "/api/ad_reward_callback", adReward("e2", longest, kRewarded, adsKey), 200},
        {"reward, event id too long", "POST", "/api/ad_reward_callback",
            adReward(std::string(GameServer::kMaxIdLength + 1, 'e'), "p1", kRewarded, adsKey), 400},
        {"balance, uid too long", "GET", "/api/balance?uid=" + tooLong, Json(), 400},
        {"balance, longest uid", "GET", "/api/balance?uid=" + longest, Json(), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null body marks the GET cases; dumping it would produce the text "null".
        Answer answer = call(*host, c.method, c.target, c.body.is_null() ? "" : c.body.dump());
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 400) {
            EXPECT_NE(answer.body.value("error", "").find("longer than " + std::to_string(GameServer::kMaxIdLength) + " characters"),
                std::string::npos)
                << answer.body;
        }
    }
    // The longest uid has the coins of its one accepted reward, so it was stored in full and is
    // found again under the same name.
    EXPECT_EQ(balanceOf(*host, longest), 1000);
    EXPECT_EQ(balanceOf(*host, "p1"), 0) << "nothing was credited to anyone";
    // The credit's transaction was not used up by the refusal.
    Answer credit = post(*host, "/api/credit", {{"uid", "p1"}, {"ticket", t1}, {"receipt", receipt}});
    EXPECT_EQ(credit.body.value("credited", false), true) << credit.body;
}

// Only the ad network knows an advert was watched to the end: its signed callback credits
// the player once per event, and the page has no way of its own to credit one.
TEST_F(GameServerTest, TheAdNetworksSignedCallbackCreditsEachRewardOnce)
{
    // The directory is removed as the lambda returns, so the key object itself must carry what
    // signing needs.
    const sdk::StoreSigningKey otherKey = [] {
        prefs_test::TempDir other;
        return sdk::storeSigningKey(other.path());
    }();
    Json forged = adReward("e3", "p1", kRewarded, adsKey);
    // One space at the end leaves the JSON meaning the same but changes the signed text. The
    // refusal shows that the bytes are verified, not the parsed content.
    forged["payload"] = adReward("e3", "p1", kRewarded, adsKey)["payload"].get<std::string>() + " ";
    struct Case {
        const char* name;
        Json body;
        int status;
        bool credited;
        long long balance;
    };
    // The event id decides what counts as a repeat: e1 sent twice pays once, and e2 pays the same
    // player and unit again. A missing signature is a 403 like a wrong one, while a missing
    // payload, or a correctly signed one for a unit that gives no reward, is a 400.
    const Case cases[] = {
        {"watched", adReward("e1", "p1", kRewarded, adsKey), 200, true, 1000},
        {"the same event again", adReward("e1", "p1", kRewarded, adsKey), 200, false, 1000},
        {"another event", adReward("e2", "p1", kRewarded, adsKey), 200, true, 2000},
        {"signed by another key", adReward("e3", "p1", kRewarded, otherKey), 403, false, 2000},
        {"a payload changed after signing", forged, 403, false, 2000},
        {"no signature", {{"payload", adReward("e4", "p1", kRewarded, adsKey)["payload"]}}, 403, false, 2000},
        {"an interstitial", adReward("e5", "p1", "3f9a0c2e7b8d1456", adsKey), 400, false, 2000},
        {"an unknown unit", adReward("e6", "p1", "ffffffffffffffff", adsKey), 400, false, 2000},
        {"no payload", Json::object(), 400, false, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = post(*host, "/api/ad_reward_callback", c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 200)
            EXPECT_EQ(answer.body.value("credited", !c.credited), c.credited) << answer.body;
        else
            EXPECT_TRUE(answer.body["error"].is_string()) << answer.body;
        EXPECT_EQ(balanceOf(*host, "p1"), c.balance);
    }
    // Counts credited events, here e1 and e2; the repeat and the refused callbacks do not raise
    // it. Pages pass this number back as rewards_after.
    EXPECT_EQ(call(*host, "GET", "/api/balance?uid=p1").body.value("rewards", -1), 2);
    EXPECT_EQ(balanceOf(*host, "p2"), 0) << "the callback names the player";
}

TEST_F(GameServerTest, APageCannotCreditAnAdvertItWasShown)
{
    Answer answer = post(*host, "/api/reward", {{"uid", "p1"}, {"impression", "eyJBZFVuaXRJZGVudGlmaWVyIjoiOWMyYjRkNmY4YTBlMTM1NyJ9"}});
    // The address still answers, with 410 instead of the 404 of an unknown one, and nothing is
    // credited whatever the page sends.
    EXPECT_EQ(answer.status, 410) << answer.body;
    EXPECT_TRUE(answer.body["error"].is_string());
    EXPECT_EQ(balanceOf(*host, "p1"), 0);
}

// A page that asks for the balance after an advert is answered once the network's callback
// is credited; one asked after it is answered at once.
TEST_F(GameServerTest, ABalanceRequestWaitsForTheNextReward)
{
    std::optional<Answer> waited;
    // rewards_after=0 asks for an answer once the player has more than 0 rewards. The request runs
    // on a second thread because it may block until the callback below has arrived.
    std::thread page([&] { waited = call(*host, "GET", "/api/balance?uid=p1&rewards_after=0"); });
    // The request is in once the host has it; the callback comes after, or before: the
    // answer is the same either way.
    ASSERT_EQ(post(*host, "/api/ad_reward_callback", adReward("e1", "p1", kRewarded, adsKey)).status, 200);
    // Joining also orders the other thread's write to `waited` before the reads below, so no lock
    // is needed.
    page.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->status, 200);
    EXPECT_EQ(waited->body, Json({{"balance", 1000}, {"rewards", 1}}));
    // The player has one reward by now, already more than 0, so there is nothing to wait for. The
    // next request shows that a count that is no number is refused.
    EXPECT_EQ(call(*host, "GET", "/api/balance?uid=p1&rewards_after=0").body.value("balance", -1), 1000);
    EXPECT_EQ(call(*host, "GET", "/api/balance?uid=p1&rewards_after=x").status, 400);
}

TEST_F(GameServerTest, ARestartedServerKeepsItsCreditsTicketsAndRewards)
{
    const std::string t1 = ticket("p1", "coin_1");
    const std::string receipt = pageReceipt("coin_1", storeReceipt("GPA.A", coin(1), key));
    const Json body = {{"uid", "p1"}, {"ticket", t1}, {"receipt", receipt}};
    ASSERT_EQ(post(*host, "/api/credit", body).body.value("credited", false), true);
    ASSERT_EQ(post(*host, "/api/ad_reward_callback", adReward("e1", "p1", kRewarded, adsKey)).status, 200);

    restart();
    // 1000 from the purchase and 1000 from the reward, read from the file by a new host.
    EXPECT_EQ(balanceOf(*host, "p1"), 2000);
    // The same request as before the restart: the transaction has to be remembered in the
    // database, or the player would be paid a second time. The reward event is repeated below for
    // the same reason.
    Answer again = post(*host, "/api/credit", body);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body.value("credited", true), false) << again.body;
    EXPECT_EQ(again.body.value("balance", -1LL), 2000);
    EXPECT_EQ(post(*host, "/api/ad_reward_callback", adReward("e1", "p1", kRewarded, adsKey)).body.value("credited", true),
        false);
    EXPECT_EQ(post(*host, "/api/credit", {{"uid", "p1"}, {"ticket", t1}, {"receipt", storeReceipt("GPA.B", coin(1), key)}})
                  .body.value("balance", -1LL),
        3000)
        << "the ticket is still known";
    // Compared as numbers, because as text "10" would sort before "9". A number given out again
    // could tie an old ticket to another purchase.
    EXPECT_GT(std::stoll(ticket("p1", "coin_1")), std::stoll(t1)) << "ticket numbers are not used again";
}

TEST_F(GameServerTest, ANewDatabaseIsPrivateAndMadeWithNothingLeftBesideIt)
{
    const std::filesystem::path db = dir.path() / "gamehost" / GameServer::kDatabaseFileName;
    struct stat st {};
    ASSERT_EQ(::stat(db.c_str(), &st), 0);
    // The mask leaves the permission bits without the file type: the owner may read and write, and
    // nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    // While the database is open SQLite may keep its log and shared-memory files next to it. They
    // go with a clean close, so whatever is still there beside the database afterwards was left
    // behind by the server.
    host.reset();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(db.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{GameServer::kDatabaseFileName});
}

// The server never leaves an empty database file (a new one is made whole under another
// name), so an empty one lost what it held; SQLite, which would take it for a new database,
// must not see it, or it deletes the log that still holds the credits.
TEST_F(GameServerTest, ADamagedDatabaseStopsTheStartInsteadOfForgettingCredits)
{
    const std::filesystem::path db = dir.path() / "gamehost" / GameServer::kDatabaseFileName;
    // SQLite names its write-ahead log after the database, with "-wal" added, so it recognises a
    // log placed under this name.
    const std::filesystem::path log = db.string() + "-wal";
    const std::string t1 = ticket("p1", "coin_1");
    const Json credit = {{"uid", "p1"}, {"ticket", t1}, {"receipt", storeReceipt("GPA.A", coin(1), key)}};
    ASSERT_EQ(post(*host, "/api/credit", credit).body.value("credited", false), true);
    // What a server killed now leaves: the credit is in the log only.
    const std::string logBytes = prefs_test::fileBytes(log);
    ASSERT_FALSE(logBytes.empty());
    // A clean close moves the log into the database and deletes it, so its bytes had to be copied
    // before this line.
    host.reset();

    struct Case {
        const char* name;
        std::string file;        // the database's bytes
        std::optional<std::string> log; // the log beside it
        bool folder = false;     // a folder in the database's place
        bool unreadable = false; // mode 000, whoever runs the test
    };
    // The 8192 bytes of text are not a database, whatever their size. The third case pairs an
    // empty file with the real log copied above, the one state here in which the credits could
    // still be recovered.
    const std::vector<Case> cases = {
        {"overwritten with text", std::string(8192, 'x'), std::nullopt},
        {"empty", "", std::nullopt},
        {"empty beside the log that holds its credits", "", logBytes},
        {"a folder in its place", "", std::nullopt, true},
        {"no permission to read it", std::string(8192, 'x'), std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, including the folder or log put beside the database,
        // so that what is found after the start comes from this case.
        std::filesystem::remove_all(dir.path() / "gamehost");
        std::filesystem::create_directories(dir.path() / "gamehost");
        if (c.folder)
            std::filesystem::create_directory(db);
        else
            std::ofstream(db, std::ios::binary | std::ios::trunc) << c.file;
        if (c.log)
            std::ofstream(log, std::ios::binary | std::ios::trunc) << *c.log;
        GameHost damaged({.dataDir = dir.path() / "gamehost", .receiptKey = key.publicKey});
        std::string error;
        {
            // Access is taken away for the start alone; the object goes at the end of the block,
            // before the file's contents are compared.
            std::optional<testsupport::NoReadAccess> locked;
            if (c.unreadable)
                locked.emplace(db);
            // Another type of exception would fail the test. No exception leaves `error` empty,
            // and then the check for the file's name fails.
            try {
                damaged.start();
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        EXPECT_FALSE(damaged.isRunning());
        EXPECT_NE(error.find(db.string()), std::string::npos) << "names the file: " << error;
        // The start may not repair, replace or delete anything: file or folder, content and log
        // must be just as they were put there.
        EXPECT_EQ(std::filesystem::is_directory(db), c.folder);
        if (!c.folder) {
            EXPECT_TRUE(prefs_test::fileBytes(db) == c.file) << "left as it was";
        }
        EXPECT_EQ(std::filesystem::exists(log), c.log.has_value());
        // Where the case has no log, the missing file is expected to read as empty. Comparing
        // inside EXPECT_TRUE keeps the raw bytes out of the failure message.
        EXPECT_TRUE(prefs_test::fileBytes(log) == c.log.value_or("")) << "the log left as it was";
    }
}

TEST(GameServerWithoutKey, RefusesEveryCreditAndKeepsNothingAfterStop)
{
    GameHost host;
    host.start();
    // Tickets need no key, so they are given out even by a host that can verify no receipt.
    const std::string ticket = post(host, "/api/ticket", {{"uid", "p1"}, {"product", "coin_1"}}).body.value("ticket", "");
    ASSERT_FALSE(ticket.empty());
    const sdk::StoreSigningKey key = [] {
        prefs_test::TempDir dir;
        return sdk::storeSigningKey(dir.path());
    }();
    Answer answer = post(host, "/api/credit", {{"uid", "p1"}, {"ticket", ticket}, {"receipt", storeReceipt("GPA.A", coin(1), key)}});
    // The receipt is well formed and signed; 503 says that the server is not set up to check it,
    // as opposed to the 403 for a receipt that fails the check.
    EXPECT_EQ(answer.status, 503);
    EXPECT_TRUE(answer.body["error"].is_string());
    EXPECT_EQ(post(host, "/api/ad_reward_callback", adReward("e1", "p1", kRewarded, key)).status, 503)
        << "no reward callback verifies either";
    // Without a data directory, stopping discards the tickets and their numbering. The first
    // ticket after the new start therefore equals the first one before, the opposite of the
    // restart test with a file.
    host.stop();
    host.start();
    EXPECT_EQ(post(host, "/api/ticket", {{"uid", "p1"}, {"product", "coin_1"}}).body.value("ticket", ""), ticket)
        << "an in-memory database ends with the server";
}

} // namespace
} // namespace gamehost
