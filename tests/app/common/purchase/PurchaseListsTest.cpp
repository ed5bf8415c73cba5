/*
 * Checks how the stored purchase lists are read, merged and written back at start-up. A test puts
 * JSON text into an in-memory store, runs a start-up and compares both the resulting object and
 * the text left behind. Three lists can take part: bindings keyed by product, tickets keyed by
 * transaction id, and an older list keyed by ticket, which is folded into the bindings and
 * removed. The store has to be installed as the global prefs before a start-up, because
 * PurchaseLists is not handed one. Expected texts are compared character by character, so entry
 * order and spacing count as well.
 */
#include "app/common/purchase/PurchaseLists.hpp"

#include "app/common/config/Environment.hpp"

#include "engine/prefs/PrefStore.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::testing {
namespace {

// The stored lists on an in-memory store; each start-up is a new PurchaseLists on what the
// store holds, as in a new process.
struct PurchaseListsTest : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so a test begins with an empty store; within
    // a test the contents last from one start-up to the next.
    engine::MemoryPrefStore prefsStore;

    // The store is installed by address, so the destructor has to uninstall it before this member
    // goes away.
    PurchaseListsTest() { engine::setPrefs(&prefsStore); }
    ~PurchaseListsTest() override { engine::setPrefs(nullptr); }

    // Returns the merged lists so a test can inspect them; tests that look just at the store drop
    // the result.
    static PurchaseLists started()
    {
        PurchaseLists lists;
        lists.loadAndMerge();
        return lists;
    }

    // An absent key and a stored empty text both come back as "", so a test that must tell them
    // apart asks hasKey too.
    std::string stored(const std::string& key) { return prefsStore.getString(key, ""); }
};

TEST_F(PurchaseListsTest, StartUpMergesTheTicketList)
{
    struct Case {
        const char* name;
        const char* bindingTicket;
        const char* listTicket;
        const char* ticketAfter;
    };
    // The list ticket replaces the binding's ticket when both are numbers in range and it is
    // larger: 12 against 15 gives 15. With "x15", or with 99999999999, which exceeds even the
    // unsigned limit 4294967295, the binding keeps 12. A binding of "abc" also stays, although 15
    // is a valid number.
    const Case cases[] = {
        {"larger list ticket wins", "12", "15", "15"},
        {"smaller list ticket loses", "15", "12", "15"},
        {"binding not a number", "abc", "15", "abc"},
        {"list not a number", "12", "x15", "12"},
        {"out of 32 bits", "12", "99999999999", "12"},
    };
    // The store is not cleared between cases; both lists are overwritten in each round instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefsStore.setString(Environment::KEY_PURCHASING_LIST_V3,
            std::string(R"({"coin_1":{"ticket":")") + c.bindingTicket + R"(","transcationID":"T-1"}})");
        // T-1 belongs to the binding and is used up whether its ticket wins, loses or is no
        // number. T-5 has no binding and must survive.
        prefsStore.setString(Environment::KEY_TICKET_LIST, std::string(R"({"T-1":")") + c.listTicket + R"(","T-5":"9"})");
        const PurchaseLists lists = started();
        EXPECT_EQ(lists.bindings().at("coin_1"), (PurchasingDataV3{c.ticketAfter, "T-1"}));
        EXPECT_EQ(stored(Environment::KEY_TICKET_LIST), R"({"T-5":"9"})") << "merged entries leave, others stay";
        EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3),
            std::string(R"({"coin_1":{"ticket":")") + c.ticketAfter + R"(","transcationID":"T-1"}})");
    }
}

TEST_F(PurchaseListsTest, StartUpLeavesAnAbsentTicketListAbsentAndEmptiesAFullyMergedOne)
{
    started();
    EXPECT_FALSE(prefsStore.hasKey(Environment::KEY_TICKET_LIST));
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), "{}") << "always written";

    prefsStore.setString(Environment::KEY_PURCHASING_LIST_V3, R"({"coin_1":{"ticket":"1","transcationID":"T-1"}})");
    prefsStore.setString(Environment::KEY_TICKET_LIST, R"({"T-1":"2"})");
    started();
    // The key remains with an empty object, unlike the first half of the test, where no ticket
    // list existed and none was created.
    EXPECT_EQ(stored(Environment::KEY_TICKET_LIST), "{}");
}

TEST_F(PurchaseListsTest, StartUpMergesTheOldPurchasingListAndDeletesIt)
{
    prefsStore.setString(Environment::KEY_PURCHASING_LIST_V3,
        R"({"coin_1":{"ticket":"10","transcationID":"T-1"},"coin_2":{"ticket":"30","transcationID":"T-2"}})");
    // Here the ticket is the key and the product sits inside the value, so an entry is turned
    // round when merged. The three entries cover the three outcomes: 20 beats the 10 of coin_1, 25
    // loses to the 30 of coin_2, and gem_1 has no binding yet and is appended with ticket 40.
    prefsStore.setString(Environment::KEY_PURCHASING_LIST,
        R"({"20":{"productID":"coin_1","transcationID":"T-1"},)"
        R"("25":{"productID":"coin_2","transcationID":"T-2"},)"
        R"("40":{"productID":"gem_1","transcationID":"T-3"}})");
    const PurchaseLists lists = started();
    EXPECT_FALSE(prefsStore.hasKey(Environment::KEY_PURCHASING_LIST));
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3),
        R"({"coin_1":{"ticket":"20","transcationID":"T-1"},)"
        R"("coin_2":{"ticket":"30","transcationID":"T-2"},)"
        R"("gem_1":{"ticket":"40","transcationID":"T-3"}})");
}

TEST_F(PurchaseListsTest, UnreadableStoredListsAreKeptAsideAndStartEmpty)
{
    const std::string keys[] = {
        Environment::KEY_PURCHASING_LIST_V3, Environment::KEY_TICKET_LIST, Environment::KEY_PURCHASING_LIST};
    // Each text fails at a different depth: broken syntax, an array at the top, an entry of the
    // wrong type, a field of the wrong type, and null, which parses but is not an object.
    const std::string texts[] = {"{broken", "[1,2]", R"({"a":5})", R"({"a":{"transcationID":[1]}})", "null"};
    for (const auto& key : keys) {
        for (const auto& text : texts) {
            if (key == Environment::KEY_TICKET_LIST && text == R"({"a":5})")
                continue; // a number is a fine ticket
            SCOPED_TRACE(key + " = " + text);
            // Without this a kept copy from an earlier round would still be in the store.
            // entries() returns its vector by value, so deleting keys does not disturb the loop.
            for (const auto& entry : prefsStore.entries())
                prefsStore.deleteKey(entry.key);
            prefsStore.setString(key, text);
            const PurchaseLists lists = started();
            EXPECT_EQ(stored(key + ".unreadable"), text);
            EXPECT_TRUE(lists.bindings().empty());
            EXPECT_TRUE(lists.ticketList().empty());
            EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), "{}");
            // The V3 key exists again after the start-up because the bindings are always written;
            // the other two must be gone once their text is set aside.
            if (key != Environment::KEY_PURCHASING_LIST_V3) {
                EXPECT_FALSE(prefsStore.hasKey(key));
            }
        }
    }
}

// An old entry is matched by transaction id before product. If its id is already bound, it only
// offers its ticket, even under another product name. If its product is bound to a different id,
// the entry is dropped, unless the binding's id is still empty: then ticket and id are taken over
// together, never one without the other.
TEST_F(PurchaseListsTest, StartUpMergeNeverMixesBindingsAndIsStableAcrossStarts)
{
    struct Case {
        const char* name;
        const char* v3;
        const char* ticketList; // "" for absent
        const char* oldList;    // "" for absent
        const char* v3After;
        const char* ticketListAfter; // "" for absent
    };
    const Case cases[] = {
        {"an old entry leaves a delivered binding alone", R"({"coin_1":{"ticket":"10","transcationID":"T-1"}})", "",
            R"({"20":{"productID":"coin_1","transcationID":"T-9"}})",
            R"({"coin_1":{"ticket":"10","transcationID":"T-1"}})", ""},
        {"an old delivered entry fills a pending binding", R"({"coin_1":{"ticket":"10","transcationID":""}})", "",
            R"({"20":{"productID":"coin_1","transcationID":"T-9"}})",
            R"({"coin_1":{"ticket":"20","transcationID":"T-9"}})", ""},
        {"an empty old transaction id matches no binding", R"({"coin_1":{"ticket":"10","transcationID":""}})", "",
            R"({"20":{"productID":"coin_2","transcationID":""}})",
            R"({"coin_1":{"ticket":"10","transcationID":""},"coin_2":{"ticket":"20","transcationID":""}})", ""},
        {"an empty ticket list transaction id matches no binding", R"({"coin_1":{"ticket":"10","transcationID":""}})",
            R"({"":"50"})", "", R"({"coin_1":{"ticket":"10","transcationID":""}})", R"({"":"50"})"},
        {"a ticket list entry meets the binding the old list adds", "{}", R"({"T-3":"99","T-4":"5"})",
            R"({"12":{"productID":"gem_1","transcationID":"T-3"}})",
            R"({"gem_1":{"ticket":"99","transcationID":"T-3"}})", R"({"T-4":"5"})"},
        {"the larger ticket wins whichever list holds it", R"({"coin_1":{"ticket":"12","transcationID":"T-1"}})",
            R"({"T-1":"15"})", R"({"20":{"productID":"coin_1","transcationID":"T-1"}})",
            R"({"coin_1":{"ticket":"20","transcationID":"T-1"}})", "{}"},
        {"a product stored twice keeps its first place and its last binding",
            R"({"coin_1":{"ticket":"1","transcationID":"T-1"},"coin_2":{"ticket":"2","transcationID":""},)"
            R"("coin_1":{"ticket":"3","transcationID":"T-3"}})",
            R"({"T-1":"50","T-3":"40"})", "",
            R"({"coin_1":{"ticket":"40","transcationID":"T-3"},"coin_2":{"ticket":"2","transcationID":""}})",
            R"({"T-1":"50"})"},
        {"a transaction stored twice in the ticket list counts with its last ticket",
            R"({"coin_1":{"ticket":"12","transcationID":"T-1"}})", R"({"T-1":"15","T-2":"1","T-1":"13","T-2":"2"})", "",
            R"({"coin_1":{"ticket":"13","transcationID":"T-1"}})", R"({"T-2":"2"})"},
        {"escaped and spaced text reads as what it means",
            "\xEF\xBB\xBF { \"co\\u0069n_1\" :\n { \"ticket\" : 7 , \"transcationID\" : \"T\\u002d1\" } ,"
            "\"gem_1\":{\"ticket\":null,\"transcationID\":\"T-2\"} }",
            R"({ "T-1" : "9" , "T\u002d5":"1"})", R"({"30" : {"productID":"g\u0065m_2","transcationID":"T-\u0032"}})",
            R"({"coin_1":{"ticket":"9","transcationID":"T-1"},"gem_1":{"ticket":"","transcationID":"T-2"}})",
            R"({"T-5":"1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : prefsStore.entries())
            prefsStore.deleteKey(entry.key);
        prefsStore.setString(Environment::KEY_PURCHASING_LIST_V3, c.v3);
        if (*c.ticketList)
            prefsStore.setString(Environment::KEY_TICKET_LIST, c.ticketList);
        if (*c.oldList)
            prefsStore.setString(Environment::KEY_PURCHASING_LIST, c.oldList);
        // The second start reads what the first one wrote and must leave it unchanged, so merging
        // a list again has no further effect.
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            started();
            EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), c.v3After);
            EXPECT_EQ(prefsStore.hasKey(Environment::KEY_TICKET_LIST), *c.ticketListAfter != '\0');
            EXPECT_EQ(stored(Environment::KEY_TICKET_LIST), c.ticketListAfter);
            EXPECT_FALSE(prefsStore.hasKey(Environment::KEY_PURCHASING_LIST));
        }
    }
}

TEST_F(PurchaseListsTest, StartUpMergeFindsEveryEntryOfLargeLists)
{
    // Every binding meets its entries of the older lists among many that match nothing.
    const int n = 300;
    std::string v3 = "{", ticketList = "{", oldList = "{", v3After = "{", ticketListAfter = "{";
    // Products new from the old list come after all existing bindings, so their expected text is
    // collected apart and joined at the end.
    std::string addedAfter;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        const char* sep = i ? "," : "";
        v3 += sep + ("\"coin_" + k + "\":{\"ticket\":\"" + k + "\",\"transcationID\":\"T-" + k + "\"}");
        // U- ids match no binding; all 300 must still be there afterwards, in the same order.
        ticketList += sep + ("\"U-" + k + "\":\"5\"");
        if (i % 2 == 0)
            ticketList += ",\"T-" + k + "\":\"" + std::to_string(1000 + i) + "\"";
        ticketListAfter += sep + ("\"U-" + k + "\":\"5\"");
        // T-k is already bound to coin_k, so this entry raises that ticket and must not create a
        // gem_ binding.
        if (i % 3 == 0)
            oldList += (oldList.size() > 1 ? "," : "") + ("\"" + std::to_string(2000 + i) + "\":{\"productID\":\"gem_" + k
                + "\",\"transcationID\":\"T-" + k + "\"}");
        // V-k is bound nowhere, so the entry becomes a new binding under its own product.
        if (i % 3 == 1) {
            oldList += (oldList.size() > 1 ? "," : "") + ("\"" + std::to_string(2000 + i) + "\":{\"productID\":\"old_" + k
                + "\",\"transcationID\":\"V-" + k + "\"}");
            addedAfter += ",\"old_" + k + "\":{\"ticket\":\"" + std::to_string(2000 + i) + "\",\"transcationID\":\"V-" + k + "\"}";
        }
        // Picks the largest ticket on offer. Number 6 is offered 6, 1006 and 2006 and ends with
        // 2006; number 2 ends with 1002; number 5 has no rival and keeps 5.
        const int ticket = i % 3 == 0 ? 2000 + i : i % 2 == 0 ? 1000 + i : i;
        v3After += sep + ("\"coin_" + k + "\":{\"ticket\":\"" + std::to_string(ticket) + "\",\"transcationID\":\"T-" + k + "\"}");
    }
    prefsStore.setString(Environment::KEY_PURCHASING_LIST_V3, v3 + "}");
    prefsStore.setString(Environment::KEY_TICKET_LIST, ticketList + "}");
    prefsStore.setString(Environment::KEY_PURCHASING_LIST, oldList + "}");
    const PurchaseLists lists = started();
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), v3After + addedAfter + "}");
    EXPECT_EQ(stored(Environment::KEY_TICKET_LIST), ticketListAfter + "}");
    // 300 original bindings plus the 100 old_ products from i = 1, 4, ... 298.
    EXPECT_EQ(lists.bindings().size(), std::size_t(n + n / 3));
    EXPECT_EQ(lists.ticketList().size(), std::size_t(n));
}

} // namespace
} // namespace vantrel::testing
