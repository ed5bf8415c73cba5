/*
 * Takes the purchase manager from initialisation to finish and compares what the page's callbacks
 * receive with the stored bindings and the store's ledger. A purchase writes a binding from
 * product to ticket and then asks the store; a delivery fills in the transaction id and raises the
 * page's result; finishing removes the binding and confirms with the store. An automatic store
 * answers as frames run, while a manual one answers when a test injects an event. A restart brings
 * a new manager, so it has to be initialised again, and watched again where a test reads the
 * page's slots. Two hand-written doubles add failing store calls and failing preference writes.
 */
#include "IAPFixture.hpp"

#include "app/common/purchase/PurchaseButton.hpp"
#include "engine/ui/Button.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"
#include "sdk/store/AccountId.hpp"
#include "sdk/store/StoreSigningKey.hpp"
#include "support/DeferredRows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <tuple>

namespace vantrel::testing {
namespace {

using Json = nlohmann::json;

// TEST_F takes the suite name from the fixture class, so this empty type gives the tests their own
// suite on top of the shared fixture.
struct IAPManagerTest : IAPFixture {};

// The object count of 1 shows that the second Instance() call reused the first object, and the
// scene change afterwards shows that persistence keeps the same address alive.
TEST_F(IAPManagerTest, InstanceCreatesOneObjectThatMakesItselfPersistent)
{
    IAPManager& first = IAPManager::Instance();
    engine::Object* object = rt->find("IAPManager");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->persistent());
    EXPECT_EQ(&IAPManager::Instance(), &first);
    EXPECT_EQ(rt->objectCount(), 1u);
    rt->registerScene("Next", [](engine::Runtime&) {});
    rt->loadScene("Next");
    frames();
    EXPECT_EQ(&IAPManager::Instance(), &first);
}

// Instance() has to look for an existing component before it creates one. The manager here sits on
// an object with another name, so a search by object name alone would miss it and make a second
// manager.
TEST_F(IAPManagerTest, InstanceFindsAManagerAlreadyInTheScene)
{
    IAPManager& placed = engine::Object::create("Shop").addComponent<IAPManager>();
    EXPECT_EQ(&IAPManager::Instance(), &placed);
    EXPECT_EQ(rt->find("IAPManager"), nullptr);
}

// The automatic store answers during a frame and not inside InitArdoIAP, which is why isInit is
// still false right after the call. The ready callback is dropped once raised, so a page that
// wants it again must set it again.
TEST_F(IAPManagerTest, InitialisationRaisesReadyOnceThenClearsIt)
{
    int ready = 0;
    iap().OnPurchaseReady = [&] { ++ready; };
    iap().InitArdoIAP(testPayment());
    EXPECT_FALSE(iap().isInit);
    frames();
    EXPECT_TRUE(iap().isInit);
    EXPECT_TRUE(iap().isReady);
    EXPECT_TRUE(iap().IsInitialize());
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(iap().OnPurchaseReady);
    iap().InitArdoIAP(testPayment()); // already initialised: nothing
    frames(3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store.initialize"), 1);
}

TEST_F(IAPManagerTest, FailedInitialisationClearsTheFlagsAndRaisesReady)
{
    // Replaces the fixture's automatic store; with a manual one the failure below is the single
    // answer the manager gets.
    installStore(false);
    std::vector<bool> readyAt;
    // Records isReady from inside the callback, which proves that the flag already has its final
    // value when the page is told. Reading it after the call would not show that order.
    iap().OnPurchaseReady = [&] { readyAt.push_back(iap().isReady); };
    iap().InitArdoIAP(testPayment());
    ASSERT_TRUE(store->inject("init_failed", {{"reason", "PurchasingUnavailable"}}));
    EXPECT_FALSE(iap().isInit);
    EXPECT_FALSE(iap().IsInitialize());
    EXPECT_EQ(readyAt, std::vector<bool>{false});
    EXPECT_FALSE(iap().OnPurchaseReady);
}

// Follows one purchase through its whole life. The slot indexes used below are the order of the
// page's callbacks: 0 result, 1 pending, 2 and 3 the two finishes, 4 the last pending list.
TEST_F(IAPManagerTest, PurchaseIsBoundDeliveredListedAndFinished)
{
    initialised();
    watch();
    std::string boundWhenStoreAsked;
    // Takes the place of the fixture's call recorder and reads the preferences at the moment the
    // store is asked. The binding must be on disk by then, or a process that dies during the
    // payment would lose the ticket.
    sdk::setCallObserver([&](const std::string&, const std::string& call, const nlohmann::json&) {
        if (call == "initiatePurchase")
            boundWhenStoreAsked = stored(Environment::KEY_PURCHASING_LIST_V3);
    });
    iap().Purchase("coin_1", "15", kPlayer);
    EXPECT_EQ(boundWhenStoreAsked, R"({"coin_1":{"ticket":"15","transcationID":""}})");
    EXPECT_EQ(iap().currentProduct, "coin_1");
    EXPECT_TRUE(slots.empty());
    frames();

    ASSERT_EQ(store->ledger().size(), 1u);
    const std::string tx = store->ledger()[0].transactionID;
    const std::string receipt = store->ledger()[0].receipt;
    // The slot is compared as text, so the key order matters: ordered_json keeps store, productID,
    // receipt as written here, where plain nlohmann::json would sort the keys.
    const std::string receiptJson =
        nlohmann::ordered_json{{"store", "GooglePlay"}, {"productID", "coin_1"}, {"receipt", receipt}}.dump();
    ASSERT_EQ(slots, std::vector<std::string>{"result 15 " + receiptJson});
    // The delivery completes the binding written before the store was asked: same product and
    // ticket, now with the transaction id. That id is what a later finish is matched against.
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), R"({"coin_1":{"ticket":"15","transcationID":")" + tx + R"("}})");
    EXPECT_EQ(iap().currentProduct, "");
    ASSERT_TRUE(iap().m_consumeList.contains(tx));
    EXPECT_TRUE(iap().HadPurchased("coin_1"));

    iap().reqPendingList();
    ASSERT_EQ(slots.size(), 2u);
    nlohmann::ordered_json pending = decodePending(slots[1]);
    ASSERT_TRUE(pending.is_array());
    ASSERT_EQ(pending.size(), 1u);
    std::vector<std::string> keys;
    for (auto& [key, value] : pending[0].items())
        keys.push_back(key);
    // The page's list is checked for key order as well as content, which is why it is decoded into
    // ordered_json.
    EXPECT_EQ(keys, (std::vector<std::string>{"ticket", "productID", "receipt"}));
    EXPECT_EQ(pending[0]["ticket"], "15");
    EXPECT_EQ(pending[0]["receipt"], receipt);
    // Skips the 8 characters of "pending " and looks at the raw decoded text, since parsing would
    // hide the two-space indentation.
    EXPECT_NE(Util::Base64Decoding(slots[1].substr(8)).find("\n  {\n    \"ticket\": \"15\","), std::string::npos)
        << "indented";

    iap().reqPurchaseFinish(tx);
    // The first finish took the transaction out of the consume list, so the repeat finds nothing
    // to finish and is answered with an error text. It neither throws nor confirms a second time.
    iap().reqPurchaseFinish(tx);
    EXPECT_EQ(slots[2], "finish ");
    EXPECT_EQ(slots[3], "finish no transactionID");
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), "{}");
    EXPECT_TRUE(store->ledger().empty()) << "confirmed with the store";
    EXPECT_FALSE(iap().HadPurchased("coin_1"));
    iap().reqPendingList();
    EXPECT_EQ(slots[4], "pending ");
}

// The store hears who buys, as the hash of the player's id, and puts it into the signed
// record the page hands to the game server.
TEST_F(IAPManagerTest, PurchaseNamesItsPlayerToTheStoreByTheHashOfTheirId)
{
    initialised();
    watch();
    std::vector<nlohmann::json> starts;
    // The third argument holds the parameters of the store call, so the account can be checked
    // where it is handed over, before the store has built a receipt from it.
    sdk::setCallObserver([&](const std::string&, const std::string& call, const nlohmann::json& args) {
        if (call == "initiatePurchase")
            starts.push_back(args);
    });
    iap().Purchase("coin_1", "15", "10001");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].value("account", ""), sdk::obfuscatedAccountId("10001"));
    frames();
    ASSERT_EQ(slots.size(), 1u);
    const std::string prefix = "result 15 ";
    ASSERT_EQ(slots[0].rfind(prefix, 0), 0u) << slots[0];
    // The slot holds JSON whose receipt field is itself a text to be parsed, hence the two parsing
    // steps after the prefix is cut off.
    auto receipt = sdk::GooglePlayReceipt::parse(Json::parse(slots[0].substr(prefix.size())).at("receipt"));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->obfuscatedAccountId, sdk::obfuscatedAccountId("10001"));
}

// InitArdoIAP has been called but no frame has run, so the store has not answered yet. The
// purchase is dropped without a failure callback, and the three frames afterwards, in which
// initialisation can complete, show that it was not queued for later.
TEST_F(IAPManagerTest, PurchaseBeforeTheStoreIsInitialisedDoesNothing)
{
    watch();
    iap().InitArdoIAP(testPayment());
    iap().Purchase("coin_1", "15", kPlayer);
    frames(3);
    EXPECT_TRUE(slots.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store.initiatePurchase"), 0);
    EXPECT_FALSE(iap().HadPurchased("coin_1"));
}

TEST_F(IAPManagerTest, ProductsTheStoreDoesNotSellAreRefusedWithoutBinding)
{
    initialised();
    watch();
    // The two products fail for different reasons: coin_9 is missing from the catalogue, while
    // gem_1 is in it but listed in the fixture's unavailableProducts. The page gets the same
    // message for both.
    for (const char* product : {"coin_9", "gem_1"}) {
        SCOPED_TRACE(product);
        slots.clear();
        iap().Purchase(product, "15", kPlayer);
        frames();
        EXPECT_EQ(slots, std::vector<std::string>{std::string("failed ") + product + " not available for purchase"});
        EXPECT_FALSE(iap().lists().bindings().contains(product));
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store.initiatePurchase"), 0);
}

// The ledger still holds the first transaction, so the store refuses the second purchase as a
// duplicate. Ticket 16 must not be written over 15, because the unfinished transaction was paid
// for under 15.
TEST_F(IAPManagerTest, SecondPurchaseOfAnUnfinishedProductKeepsTheOldTicket)
{
    initialised();
    watch();
    iap().Purchase("coin_1", "15", kPlayer);
    frames();
    const std::string tx = iap().lists().bindings().at("coin_1").transcationID;
    ASSERT_FALSE(tx.empty());
    iap().Purchase("coin_1", "16", kPlayer);
    frames();
    EXPECT_EQ(iap().lists().bindings().at("coin_1"), (PurchasingDataV3{"15", tx}));
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), R"({"coin_1":{"ticket":"15","transcationID":")" + tx + R"("}})");
    EXPECT_EQ(slots.back(), "failed coin_1 DuplicateTransaction");
}

// The manual store gives no answer between the two calls, so the first binding has no transaction
// id yet. Nothing is known to be paid under ticket 15, and ticket 16 takes its place.
TEST_F(IAPManagerTest, PurchaseOfABindingWithoutTransactionReplacesItsTicket)
{
    installStore(false);
    initialised();
    iap().Purchase("coin_1", "15", kPlayer);
    iap().Purchase("coin_1", "16", kPlayer);
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), R"({"coin_1":{"ticket":"16","transcationID":""}})");
}

TEST_F(IAPManagerTest, StoreFailureDropsOrKeepsTheBindingByReason)
{
    struct Case {
        int reason;
        const char* name;
        bool kept;
    };
    // Reasons 1, 6 and 7 keep the binding; the others drop it. Value 8 has no name, so it reaches
    // the page as its number and is treated like the reasons that drop.
    const Case cases[] = {
        {0, "PurchasingUnavailable", false},
        {1, "ExistingPurchasePending", true},
        {2, "ProductUnavailable", false},
        {3, "SignatureInvalid", false},
        {4, "UserCancelled", false},
        {5, "PaymentDeclined", false},
        {6, "DuplicateTransaction", true},
        {7, "Unknown", true},
        {8, "8", false},
    };
    installStore(false);
    initialised();
    watch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slots.clear();
        iap().Purchase("coin_1", "15", kPlayer);
        ASSERT_TRUE(store->inject("fail", {{"product", "coin_1"}, {"reason", c.reason}}));
        EXPECT_EQ(slots, std::vector<std::string>{std::string("failed coin_1 ") + c.name});
        EXPECT_EQ(iap().lists().bindings().contains("coin_1"), c.kept);
        // With one product in play, "{}" on disk means that its binding is gone, so this checks
        // that the stored list agrees with the one in memory.
        EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3) != "{}", c.kept);
        EXPECT_EQ(iap().currentProduct, "");
        // Committing nullopt removes the binding. Without this a row that keeps its binding, such
        // as reason 1, would hand it to the next row.
        ASSERT_TRUE(iap().lists().commitBinding("coin_1", std::nullopt));
    }
}

// A state other than purchased must not fill in the transaction id, since a binding that has one
// counts as a delivered purchase and would hold on to its ticket. Each state uses its own id, for
// example T-refunded, so no delivery is mistaken for a repeat of an earlier one.
TEST_F(IAPManagerTest, DeliveryInAnyStateButPurchasedIsAnsweredPendingAndIgnored)
{
    installStore(false);
    initialised();
    watch();
    for (const char* state : {"cancelled", "refunded", "deferred"}) {
        SCOPED_TRACE(state);
        iap().Purchase("coin_1", "15", kPlayer);
        ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", std::string("T-") + state}, {"state", state}}));
        EXPECT_TRUE(slots.empty());
        EXPECT_TRUE(iap().m_consumeList.empty());
        EXPECT_EQ(iap().lists().bindings().at("coin_1").transcationID, "");
    }
}

// A purchase the store delivers deferred reaches the page only once paid, then with its own
// ticket (as the result of the purchase the page started, or in the pending list after a
// restart); cancelled, it never reaches the page and the next purchase of the product binds
// its own ticket and goes through.
TEST_F(IAPManagerTest, DeferredPurchaseReachesThePageOnlyOncePaid)
{
    for (const testsupport::DeferredRow& c : testsupport::kDeferredRows) {
        SCOPED_TRACE(c.name);
        // Each row needs a device without history. A ledger or binding left by the previous row
        // would be picked up by the restart below and mix its T-1 with this row's.
        std::filesystem::remove(dir.path() / sdk::SandboxStoreSdk::kLedgerFileName);
        prefsStore.deleteKey(Environment::KEY_PURCHASING_LIST_V3);
        restart(false);
        watch();
        initialised();
        iap().Purchase("coin_1", "15", kPlayer);
        ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}, {"state", "deferred"}}));
        iap().reqPendingList();
        EXPECT_EQ(slots, std::vector<std::string>{"pending "});
        slots.clear();
        if (c.restart) {
            restart(false);
            watch();
            initialised();
            EXPECT_TRUE(iap().m_consumeList.empty()) << "delivered again, still deferred";
        }
        // Same transaction id as the deferred delivery, now in its final state, so this is the
        // outcome of that payment and not a second purchase.
        ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}, {"state", c.state}}));
        if (std::string(c.state) == "purchased") {
            // A purchase counts as under way only in the process that started it. After a restart
            // the paid delivery raises no result, and the page learns of it from the pending list.
            if (c.restart) {
                EXPECT_TRUE(slots.empty());
                iap().reqPendingList();
                nlohmann::ordered_json pending = decodePending(slots.at(0));
                ASSERT_EQ(pending.size(), 1u);
                EXPECT_EQ(pending[0]["ticket"], "15");
            } else {
                ASSERT_EQ(slots.size(), 1u);
                EXPECT_EQ(slots[0].rfind("result 15 ", 0), 0u) << slots[0];
            }
            EXPECT_EQ(iap().lists().bindings().at("coin_1"), (PurchasingDataV3{"15", "T-1"}));
            continue;
        }
        EXPECT_TRUE(slots.empty());
        EXPECT_TRUE(iap().m_consumeList.empty());
        // From here the store answers by itself, so one frame is enough to deliver the next
        // purchase.
        store->setAutomatic(true);
        iap().Purchase("coin_1", "16", kPlayer);
        frames();
        ASSERT_EQ(slots.size(), 1u);
        EXPECT_EQ(slots[0].rfind("result 16 ", 0), 0u) << slots[0];
    }
}

// The store delivers a purchase twice, again after a restart, and again after the page
// finished it (a replay). The page hears of each transaction once, with its own ticket, and a
// replay never takes the ticket of the purchase under way.
TEST_F(IAPManagerTest, DuplicatedAndReplayedDeliveriesGiveThePageOneTicketPerTransaction)
{
    installStore(false);
    initialised();
    watch();
    // No state is given, and such a delivery is handled as purchased.
    auto deliver = [&](const char* tx) { ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", tx}})); };
    auto results = [&] {
        std::vector<std::string> out;
        // The search for a space starts at position 7, just past "result ", so the cut falls after
        // the ticket: "result 15 {...}" becomes "result 15" and the receipt text stays out of the
        // comparison.
        for (const std::string& slot : slots)
            if (slot.rfind("result ", 0) == 0)
                out.push_back(slot.substr(0, slot.find(' ', 7)));
        return out;
    };
    iap().Purchase("coin_1", "15", kPlayer);
    deliver("T-1");
    deliver("T-1");
    // A purchase started while T-1 is unfinished is not answered with T-1.
    iap().Purchase("coin_1", "16", kPlayer);
    deliver("T-1");
    EXPECT_EQ(results(), std::vector<std::string>{"result 15"});
    // The repeated T-1 did not end the purchase with ticket 16: it is still the current product
    // and waits for an answer of its own.
    EXPECT_EQ(iap().currentProduct, "coin_1");
    // Ends the purchase with ticket 16. DuplicateTransaction is one of the reasons that keep a
    // binding, so ticket 15 is still bound to T-1 when the process restarts.
    ASSERT_TRUE(store->inject("fail", {{"product", "coin_1"}, {"reason", "DuplicateTransaction"}}));

    restart(false);
    watch();
    initialised();
    deliver("T-1");
    iap().reqPendingList();
    nlohmann::ordered_json pending = decodePending(slots.at(0));
    ASSERT_EQ(pending.size(), 1u) << "after a restart";
    EXPECT_EQ(pending[0]["ticket"], "15");
    iap().reqPurchaseFinish("T-1");
    EXPECT_TRUE(store->ledger().empty());

    // The second round restarts first, which shows that the knowledge of T-1 being finished is
    // kept on disk and not just in the manager's memory.
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "replayed after a restart" : "replayed in the process that finished it");
        if (restarted) {
            restart(false);
            initialised();
        }
        slots.clear();
        watch();
        const std::string ticket = restarted ? "18" : "17";
        const std::string tx = restarted ? "T-3" : "T-2";
        iap().Purchase("coin_1", ticket, kPlayer);
        // Replays T-1 while a new purchase of the same product waits. Matching by product alone
        // would bind T-1 to the new ticket, so the finished transaction has to be recognised by
        // its id before the binding is touched.
        deliver("T-1");
        EXPECT_TRUE(slots.empty()) << slots.front();
        EXPECT_EQ(iap().lists().bindings().at("coin_1"), (PurchasingDataV3{ticket, ""}));
        EXPECT_FALSE(iap().m_consumeList.contains("T-1"));
        EXPECT_TRUE(store->ledger().empty()) << "the store was told it may consume it";
        deliver(tx.c_str());
        EXPECT_EQ(results(), std::vector<std::string>{"result " + ticket});
        iap().reqPurchaseFinish(tx);
        EXPECT_EQ(slots.back(), "finish ");
    }
}

// Ledger entries signed by the store with a purchase time hoursAgo before now.
std::string ledgerOf(const std::filesystem::path& folder, const std::vector<std::tuple<std::string, std::string, int, std::string>>& rows)
{
    // Uses the signing key of the folder the sandbox store runs on, so the entries carry
    // signatures made with that store's own key.
    sdk::StoreSigningKey key = sdk::storeSigningKey(folder);
    nlohmann::json purchases = nlohmann::json::array();
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                              .count();
    for (const auto& [tx, storeId, hoursAgo, state] : rows) {
        // The purchase time is in milliseconds, and an hour is 3,600,000 of them: 49 hours ago is
        // now minus 176,400,000.
        sdk::GooglePlayReceipt receipt{tx, "com.orbenda.vantrel", storeId, "token." + tx, now - hoursAgo * 3600000LL};
        sdk::parseReceiptPurchaseState(state, receipt.purchaseState);
        // Signing comes after the state is set, because the signature is made over the text that
        // purchaseJson() returns at this point. A field changed later could leave the two out of
        // step.
        receipt.signature = key.signBase64(receipt.purchaseJson());
        purchases.push_back({{"tx", tx}, {"product", storeId}, {"receipt", receipt.toReceiptText()}, {"state", state}});
    }
    return nlohmann::json{{"purchases", purchases}}.dump();
}

// At each start, a purchase the store still holds unconfirmed more than 48 hours after its
// delivery is recorded once as a non-fatal error naming its product and transaction; a younger
// one, a deferred one (nobody has paid) and one the page has finished are not.
TEST_F(IAPManagerTest, PurchaseUnconfirmedForMoreThan48HoursIsRecordedOnceAtEachStart)
{
    auto firebase = std::make_unique<sdk::SandboxFirebaseSdk>();
    // The global takes ownership, so this pointer is good until setFirebase is called again at the
    // end. The restarts below leave Firebase alone, and the recorded errors add up across them.
    sdk::SandboxFirebaseSdk* crashes = firebase.get();
    sdk::setFirebase(std::move(firebase));
    // The rows sit on both sides of the limit: 49 hours is over 48, 47 is under it, and the
    // 90-hour row is over it but deferred. The stream is a temporary, so the file is flushed and
    // closed at the end of this statement, before restart() builds a store on the folder.
    std::ofstream(dir.path() / sdk::SandboxStoreSdk::kLedgerFileName) << ledgerOf(dir.path(),
        {{"T-OLD", "aos.coin1", 49, "purchased"}, {"T-NEW", "aos.coin2", 47, "purchased"},
            {"T-WAIT", "aos.gem1", 90, "deferred"}});
    auto nonFatals = [&] {
        std::vector<std::string> out;
        for (const auto& crash : crashes->crashes())
            if (!crash.fatal)
                out.push_back(crash.message);
        return out;
    };
    const std::string recorded =
        "purchase of coin_1, transaction T-OLD, unconfirmed 49 hours after its delivery: the store refunds it three days after";

    restart(false);
    initialised();
    EXPECT_EQ(nonFatals(), std::vector<std::string>{recorded});
    // A repeated delivery of T-OLD in the same process must not add a second record.
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-OLD"}}));
    EXPECT_EQ(nonFatals().size(), 1u) << "once a start";

    restart(false);
    initialised();
    // The new process knows nothing of the earlier report, so the purchase, still unconfirmed, is
    // recorded again: two entries in total.
    EXPECT_EQ(nonFatals(), (std::vector<std::string>{recorded, recorded})) << "again at the next start";
    iap().reqPurchaseFinish("T-OLD");

    restart(false);
    initialised();
    // The count stays at 2 because the finish before this restart confirmed T-OLD with the store.
    EXPECT_EQ(nonFatals().size(), 2u) << "finished";
    // The fixture's destructor resets the store and the preferences but not Firebase, so the test
    // has to do it.
    sdk::setFirebase(nullptr);
}

// The manager raises a result just for a purchase started in its own process. After a restart the
// page has to ask for the pending list, and the ticket in it comes from the stored binding.
TEST_F(IAPManagerTest, UnfinishedPurchaseComesBackAfterARestartWithItsTicketButNoResult)
{
    initialised();
    iap().Purchase("coin_2", "77", kPlayer);
    frames();
    const std::string tx = iap().lists().bindings().at("coin_2").transcationID;

    restart();
    watch();
    initialised();
    EXPECT_TRUE(slots.empty()) << "no page callback for a redelivered purchase";
    ASSERT_TRUE(iap().m_consumeList.contains(tx));
    iap().reqPendingList();
    ASSERT_EQ(slots.size(), 1u);
    nlohmann::ordered_json pending = decodePending(slots[0]);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["ticket"], "77");
    EXPECT_EQ(pending[0]["productID"], "coin_2");
    iap().reqPurchaseFinish(tx);
    EXPECT_EQ(slots.back(), "finish ");
}

TEST_F(IAPManagerTest, DeliveryWithoutBindingTakesItsTicketFromTheOlderTicketList)
{
    // Set before the first call to iap(), so the list is already there when the manager is
    // created. This older format maps a transaction id to its ticket.
    prefsStore.setString(Environment::KEY_TICKET_LIST, R"({"T-9":"44","T-8":"45"})");
    installStore(false);
    initialised();
    watch();
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-9"}}));
    // No purchase was started here, so there is no binding to complete. T-9 is looked up in the
    // older list, gives ticket 44 and is removed from it, while the unrelated T-8 stays.
    EXPECT_EQ(iap().lists().bindings().at("coin_1"), (PurchasingDataV3{"44", "T-9"}));
    EXPECT_EQ(stored(Environment::KEY_TICKET_LIST), R"({"T-8":"45"})");
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_2"}, {"tx", "T-7"}}));
    // T-7 is in neither list. The delivery is still bound and listed, with an empty ticket, so
    // that a paid transaction is not lost to the page.
    EXPECT_EQ(iap().lists().bindings().at("coin_2"), (PurchasingDataV3{"", "T-7"}));
    iap().reqPendingList();
    nlohmann::ordered_json pending = decodePending(slots.at(0));
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0]["ticket"], "44");
    EXPECT_EQ(pending[1]["ticket"], "");
}

TEST_F(IAPManagerTest, StoredListsKeepTheirOrder)
{
    // The names are deliberately out of alphabetical order: a container that sorts its keys would
    // move alpha to the front. They are also not in the catalogue, which shows that unknown
    // products survive a rewrite and a new binding goes to the end.
    prefsStore.setString(Environment::KEY_PURCHASING_LIST_V3,
        R"({"zeta":{"ticket":"1","transcationID":""},"alpha":{"ticket":"2","transcationID":""},)"
        R"("mid":{"ticket":"3","transcationID":""}})");
    installStore(false);
    initialised();
    iap().Purchase("coin_2", "4", kPlayer);
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3),
        R"({"zeta":{"ticket":"1","transcationID":""},"alpha":{"ticket":"2","transcationID":""},)"
        R"("mid":{"ticket":"3","transcationID":""},"coin_2":{"ticket":"4","transcationID":""}})");
}

TEST_F(IAPManagerTest, TicketsOfAnyTextSurviveTheStoredList)
{
    installStore(false);
    initialised();
    // Covers the characters JSON must escape (quote, backslash, newline, a control character) and
    // a multi-byte letter.
    const std::string ticket = "a\"b\\c\n\x01 é";
    iap().Purchase("coin_1", ticket, kPlayer);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and cannot continue it. The stray byte
    // becomes U+FFFD, stored as EF BF BD, and the bracket is kept.
    iap().Purchase("coin_2", std::string("bad \xC3\x28 bytes"), kPlayer);
    // With exceptions switched off, parse() returns a discarded value for malformed text, so this
    // checks that the stored list is still valid JSON.
    ASSERT_FALSE(Json::parse(stored(Environment::KEY_PURCHASING_LIST_V3), nullptr, false).is_discarded());

    restart(false);
    EXPECT_EQ(iap().lists().bindings().at("coin_1").ticket, ticket);
    EXPECT_EQ(iap().lists().bindings().at("coin_2").ticket, "bad \xEF\xBF\xBD( bytes") << "kept as valid text";
}

TEST_F(IAPManagerTest, RestoreHappensOnlyWhereTheStoreIsTheAppStore)
{
    initialised();
    watch();
    iap().RestorePurchase();
    frames(2);
    EXPECT_TRUE(slots.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store.restoreTransactions"), 0);

    restart();
    // restart() has just installed a Google Play store; this one replaces it before
    // initialisation, so the manager starts on the App Store.
    installStore(true, "AppleAppStore");
    watch();
    initialised();
    iap().RestorePurchase();
    EXPECT_TRUE(slots.empty());
    frames();
    EXPECT_EQ(slots, std::vector<std::string>{"restore true"});
}

// Goes through the negative cases in turn: store not initialised, product known but not bought,
// product unknown. The last must give false and not fail on a missing product.
TEST_F(IAPManagerTest, HadPurchasedNeedsAnInitialisedStoreAndAReceipt)
{
    EXPECT_FALSE(iap().HadPurchased("coin_1"));
    initialised();
    EXPECT_FALSE(iap().HadPurchased("coin_1"));
    EXPECT_FALSE(iap().HadPurchased("coin_9"));
    iap().Purchase("coin_1", "1", kPlayer);
    frames();
    EXPECT_TRUE(iap().HadPurchased("coin_1"));
}

// These overloads throw logic_error, so a caller that reaches one fails loudly where a silent
// return would lose the event.
TEST_F(IAPManagerTest, OlderListenerFormsAreNotImplemented)
{
    EXPECT_THROW(iap().OnInitializeFailed(sdk::InitializationFailureReason::AppNotKnown), std::logic_error);
    EXPECT_THROW(iap().OnPurchaseFailed(nullptr, sdk::PurchaseFailureReason::Unknown), std::logic_error);
}

// A store whose calls can be made to fail, and that counts its look-ups.
struct FakeStore : sdk::StoreSdk, sdk::StoreController, sdk::ExtensionProvider {
    bool failInitialize = false;
    bool failPurchase = false;
    int lookups = 0;
    // Initialisation just remembers the listener; a test completes it by calling OnInitialized
    // itself, passing this object as both controller and extension provider.
    sdk::StoreListener* listener = nullptr;
    std::shared_ptr<sdk::Product> product = std::make_shared<sdk::Product>(
        sdk::Product{"coin_1", "aos.coin1", sdk::ProductType::Consumable, true, "", ""});

    void initializeImpl(sdk::StoreListener& l, const sdk::StoreCatalog&) override
    {
        if (failInitialize)
            throw std::runtime_error("no billing service");
        listener = &l;
    }
    std::shared_ptr<sdk::Product> productWithIdImpl(const std::string& id) override
    {
        ++lookups;
        return id == product->definitionId ? product : nullptr;
    }
    void initiatePurchaseImpl(const std::shared_ptr<sdk::Product>&, const std::string&) override
    {
        if (failPurchase)
            throw std::runtime_error("billing disconnected");
    }
    void confirmPendingPurchaseImpl(const std::shared_ptr<sdk::Product>&) override {}
    sdk::AppleExtensions* appleExtensions() override { return nullptr; }
};

TEST_F(IAPManagerTest, StoreErrorsAreCaughtNextToTheCall)
{
    sdk::setStore(nullptr);
    EXPECT_NO_THROW(iap().InitArdoIAP(testPayment())) << "no store at all";

    auto fake = std::make_unique<FakeStore>();
    // This local name hides the fixture's store pointer, which no longer refers to the installed
    // store.
    FakeStore* store = fake.get();
    sdk::setStore(std::move(fake));
    store->failInitialize = true;
    EXPECT_NO_THROW(iap().InitArdoIAP(testPayment()));
    EXPECT_FALSE(iap().isInit);

    // Initialising again must work after the failed attempt, so the exception may not leave the
    // manager believing that a start is still under way.
    store->failInitialize = false;
    iap().InitArdoIAP(testPayment());
    ASSERT_NE(store->listener, nullptr);
    store->listener->OnInitialized(*store, *store);
    watch();
    // An exception from the store call is turned into an ordinary failure for the page, and the
    // current product is cleared so that the purchase does not stay under way.
    store->failPurchase = true;
    iap().Purchase("coin_1", "15", kPlayer);
    EXPECT_EQ(slots, std::vector<std::string>{"failed coin_1 PurchasingUnavailable"});
    EXPECT_EQ(iap().currentProduct, "");
}

// Refuses to write the purchase bindings.
struct FailingWrites : engine::PrefStore {
    engine::MemoryPrefStore inner;
    std::string refusedKey;
    std::string getString(const std::string& k, const std::string& d) override { return inner.getString(k, d); }
    int32_t getInt(const std::string& k, int32_t d) override { return inner.getInt(k, d); }
    std::vector<std::string> written; // keys, in the order they were written
    void setString(const std::string& k, const std::string& v) override
    {
        // Throws before the inner store is touched, so the old value stays readable, as it would
        // after a failed write to disk. Deleting a key is not refused.
        if (k == refusedKey)
            throw std::runtime_error("disk full");
        inner.setString(k, v);
        // Reached after a successful write, so refused writes do not appear in the recorded order.
        written.push_back(k);
    }
    void setInt(const std::string& k, int32_t v) override { inner.setInt(k, v); }
    bool hasKey(const std::string& k) override { return inner.hasKey(k); }
    void deleteKey(const std::string& k) override { inner.deleteKey(k); }
    std::vector<Entry> entries() override { return inner.entries(); }
};

TEST_F(IAPManagerTest, StoreIsNotAskedWhenTheBindingCannotBeWritten)
{
    FailingWrites failing;
    engine::setPrefs(&failing);
    initialised();
    watch();
    // Set after initialisation, so the binding written by the purchase is the first write that
    // this test blocks.
    failing.refusedKey = Environment::KEY_PURCHASING_LIST_V3;
    iap().Purchase("coin_1", "15", kPlayer);
    frames(2);
    EXPECT_EQ(slots, std::vector<std::string>{"failed coin_1 PurchasingUnavailable"});
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store.initiatePurchase"), 0);
    EXPECT_TRUE(store->ledger().empty());
    EXPECT_FALSE(iap().lists().bindings().contains("coin_1")) << "memory matches disk";

    failing.refusedKey.clear();
    restart(false);
    initialised();
    iap().Purchase("coin_1", "15", kPlayer);
    failing.refusedKey = Environment::KEY_PURCHASING_LIST_V3;
    // The binding with ticket 15 exists and has no transaction id, so 16 would normally replace
    // it. The write is refused, and the list in memory has to stay at 15 too.
    iap().Purchase("coin_1", "16", kPlayer);
    EXPECT_EQ(iap().lists().bindings().at("coin_1").ticket, "15");
    // UserCancelled normally drops the binding. The removal cannot be written here, so the binding
    // stays in memory as it does on disk.
    ASSERT_TRUE(store->inject("fail", {{"product", "coin_1"}, {"reason", "UserCancelled"}}));
    EXPECT_TRUE(iap().lists().bindings().contains("coin_1")) << "the removal was not written";
    // The double is a local that dies before the fixture is torn down, so the global must stop
    // pointing at it first.
    engine::setPrefs(&prefsStore);
}

// Finishing writes the removal first and confirms second. In the reverse order a failed write
// would leave a binding for a transaction the store no longer holds. After the refusal the ledger,
// the binding and the consume list are as before, so the same call can be repeated.
TEST_F(IAPManagerTest, FinishIsNotConfirmedWhileTheBindingRemovalIsNotWritten)
{
    FailingWrites failing;
    engine::setPrefs(&failing);
    initialised();
    watch();
    iap().Purchase("coin_1", "15", kPlayer);
    frames();
    const std::string tx = iap().lists().bindings().at("coin_1").transcationID;
    const std::string bound = failing.getString(Environment::KEY_PURCHASING_LIST_V3, "");

    failing.refusedKey = Environment::KEY_PURCHASING_LIST_V3;
    iap().reqPurchaseFinish(tx);
    EXPECT_EQ(slots.back(), "finish PurchasingUnavailable");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "store.confirmPendingPurchase"), 0);
    EXPECT_EQ(store->ledger().size(), 1u);
    EXPECT_EQ(iap().lists().bindings().at("coin_1").transcationID, tx);
    EXPECT_EQ(failing.getString(Environment::KEY_PURCHASING_LIST_V3, ""), bound);

    failing.refusedKey.clear();
    iap().reqPurchaseFinish(tx);
    EXPECT_EQ(slots.back(), "finish ") << "still pending, so the page can finish it again";
    EXPECT_TRUE(store->ledger().empty());
    engine::setPrefs(&prefsStore);
}

TEST_F(IAPManagerTest, TicketTakenFromTheOlderListLeavesItOnlyOnceItIsBound)
{
    FailingWrites failing;
    // Written straight to the inner store, so it is neither refused nor recorded.
    failing.inner.setString(Environment::KEY_TICKET_LIST, R"({"T-9":"44"})");
    engine::setPrefs(&failing);
    installStore(false);
    initialised();
    failing.written.clear();
    failing.refusedKey = Environment::KEY_PURCHASING_LIST_V3;
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-9"}}));
    EXPECT_EQ(failing.getString(Environment::KEY_TICKET_LIST, ""), R"({"T-9":"44"})");
    EXPECT_FALSE(iap().lists().bindings().contains("coin_1"));

    // The store delivers it again in the next process.
    restart(false);
    failing.refusedKey.clear();
    // Creates the manager before the record is cleared, so writes made at its start do not mix
    // with those caused by the redelivery.
    iap();
    failing.written.clear();
    initialised();
    // The order is the point: the binding is written first and the older list is trimmed second. A
    // process that dies between the two leaves the ticket in both places, not in neither.
    EXPECT_EQ(failing.written, (std::vector<std::string>{Environment::KEY_PURCHASING_LIST_V3, Environment::KEY_TICKET_LIST}));
    EXPECT_EQ(failing.getString(Environment::KEY_TICKET_LIST, ""), "{}");
    EXPECT_EQ(iap().lists().bindings().at("coin_1"), (PurchasingDataV3{"44", "T-9"}));
    engine::setPrefs(&prefsStore);
}

TEST_F(IAPManagerTest, StartUpMergeKeepsTheOlderListsUntilTheMergedListIsWritten)
{
    FailingWrites failing;
    // Older form, keyed by ticket: 20 belongs to gem_1 and T-3. The ticket list gives 30 for the
    // same transaction, and the merged binding below takes 30.
    const std::string oldList = R"({"20":{"productID":"gem_1","transcationID":"T-3"}})";
    const std::string ticketList = R"({"T-3":"30","T-4":"5"})";
    failing.inner.setString(Environment::KEY_PURCHASING_LIST, oldList);
    failing.inner.setString(Environment::KEY_TICKET_LIST, ticketList);
    failing.refusedKey = Environment::KEY_PURCHASING_LIST_V3;
    engine::setPrefs(&failing);
    // Creating the manager runs the merge. Its write is refused, so both older lists must still be
    // there in full.
    iap();
    EXPECT_EQ(failing.getString(Environment::KEY_PURCHASING_LIST, ""), oldList);
    EXPECT_EQ(failing.getString(Environment::KEY_TICKET_LIST, ""), ticketList);

    // The first binding write that succeeds carries the merge, and the older lists go then.
    failing.refusedKey.clear();
    installStore(false);
    initialised();
    iap().Purchase("coin_1", "7", kPlayer);
    EXPECT_EQ(failing.getString(Environment::KEY_PURCHASING_LIST_V3, ""),
        R"({"gem_1":{"ticket":"30","transcationID":"T-3"},"coin_1":{"ticket":"7","transcationID":""}})");
    EXPECT_FALSE(failing.hasKey(Environment::KEY_PURCHASING_LIST));
    // T-3 has moved into the gem_1 binding and is gone from here; T-4 matches no known product, so
    // it has to stay for a later delivery.
    EXPECT_EQ(failing.getString(Environment::KEY_TICKET_LIST, ""), R"({"T-4":"5"})");
    engine::setPrefs(&prefsStore);
}

TEST_F(IAPManagerTest, FailedLaterPurchaseKeepsTheBindingOfADeliveredOne)
{
    installStore(false);
    initialised();
    watch();
    iap().Purchase("coin_1", "15", kPlayer);
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "GPA.1"}}));
    iap().Purchase("coin_1", "16", kPlayer);
    // UserCancelled would drop a binding that has no transaction id. This one already carries
    // GPA.1, so the failure of the second purchase must leave it alone.
    ASSERT_TRUE(store->inject("fail", {{"product", "coin_1"}, {"reason", "UserCancelled"}}));
    EXPECT_EQ(slots.back(), "failed coin_1 UserCancelled");
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), R"({"coin_1":{"ticket":"15","transcationID":"GPA.1"}})");

    restart();
    watch();
    initialised();
    iap().reqPendingList();
    nlohmann::ordered_json pending = decodePending(slots.at(0));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["ticket"], "15");
}

TEST_F(IAPManagerTest, FinishRemovesOnlyTheBindingOfTheFinishedTransaction)
{
    installStore(false);
    initialised();
    watch();
    iap().Purchase("coin_1", "15", kPlayer);
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "GPA.1"}}));

    // A later purchase of the product, bound but not delivered yet.
    ASSERT_TRUE(iap().lists().commitBinding("coin_1", PurchasingDataV3{"17", ""}));
    // The binding now has ticket 17 and no transaction id, so it does not match GPA.1. Removing by
    // product alone would delete the ticket of the later purchase.
    iap().reqPurchaseFinish("GPA.1");
    EXPECT_EQ(slots.back(), "finish ");
    EXPECT_EQ(iap().lists().bindings().at("coin_1"), (PurchasingDataV3{"17", ""}));
    // The binding was committed directly and not through Purchase(), so the current product is set
    // by hand; it makes the next delivery count as the answer to a purchase under way.
    iap().currentProduct = "coin_1";
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "GPA.2"}}));
    EXPECT_EQ(slots.back().rfind("result 17 ", 0), 0u) << slots.back();

    // Another unconfirmed transaction of the product now holds the binding.
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "GPA.3"}}));
    // GPA.3 took over the binding and kept ticket 17, so finishing GPA.2 finds another id there
    // and leaves it. The finish of GPA.3 then matches and removes it.
    iap().reqPurchaseFinish("GPA.2");
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), R"({"coin_1":{"ticket":"17","transcationID":"GPA.3"}})");
    iap().reqPurchaseFinish("GPA.3");
    EXPECT_EQ(stored(Environment::KEY_PURCHASING_LIST_V3), "{}");
}

TEST_F(IAPManagerTest, PurchaseButtonAsksTheManagerWhenClicked)
{
    auto fake = std::make_unique<FakeStore>();
    FakeStore* store = fake.get();
    sdk::setStore(std::move(fake));
    iap().InitArdoIAP(testPayment());
    // The fake does not answer by itself, so initialisation is completed here; without it the
    // manager would drop the purchase before looking the product up.
    store->listener->OnInitialized(*store, *store);

    engine::Object& object = engine::Object::create("BuyButton");
    auto& button = object.addComponent<engine::Button>();
    object.addComponent<PurchaseButton>().targetProductID = "coin_1";
    frames();
    // The frame has run both components without a click, so a look-up before this point would mean
    // that the button buys on its own. The single look-up after the click is the trace of one
    // Purchase() call.
    EXPECT_EQ(store->lookups, 0);
    button.click();
    EXPECT_EQ(store->lookups, 1);
}

} // namespace
} // namespace vantrel::testing
