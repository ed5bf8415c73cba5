/*
 * Drives the sandbox store through its public interface on a hand-moved clock, with a temporary
 * folder standing in for the device. A test builds a store over that folder, calls initialize,
 * then lets events through either by running frames or, in manual mode, by injecting them, and
 * compares what the recording listener noted. A new process is played by replacing the runtime,
 * the listener and the store while the folder stays, so the ledger file links one process to the
 * next. The tests at the end need no store: they check receipt texts, account ids and failure
 * reason names directly.
 */
#include "sdk/store/AccountId.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/TempDir.hpp"
#include "support/NoReadAccess.hpp"
#include "support/DeferredRows.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace engine;

namespace {

// Records what the store tells its listener, in order.
struct RecordingListener : sdk::StoreListener {
    // One line of text per callback, words parted by spaces, so a test can compare the whole
    // history, order included, with a single vector. A purchase of coin_1 under order T-1 reads
    // "delivered coin_1 T-1".
    std::vector<std::string> events;
    // Null until OnInitialized has run, so a test has to get past initialisation before it uses
    // this or extensions. Neither pointer owns what it points to.
    sdk::StoreController* controller = nullptr;
    sdk::ExtensionProvider* extensions = nullptr;
    // Holds the very product objects the controller hands out, not snapshots: after a confirmation
    // the product seen here has lost its receipt too. Tests that need an earlier receipt or order
    // id copy the string first.
    std::vector<std::shared_ptr<sdk::Product>> delivered;
    std::vector<sdk::PurchaseFailureDescription> failures;
    // Pending leaves the purchase in the ledger until confirmPendingPurchase is called; Complete
    // consumes it as it is delivered. Since restart() puts this back to Pending, a test sets it
    // after the restart and before the store initialises.
    sdk::PurchaseProcessingResult answer = sdk::PurchaseProcessingResult::Pending;

    void OnInitialized(sdk::StoreController& c, sdk::ExtensionProvider& e) override
    {
        controller = &c;
        extensions = &e;
        events.push_back("initialized");
    }
    // Gives "init_failed", the reason name and the message in that order. Tests that do not choose
    // the message themselves compare only the start of the line.
    void OnInitializeFailed(sdk::InitializationFailureReason error, const std::string& message) override
    {
        events.push_back("init_failed " + sdk::initializationFailureReasonName(error) + " " + message);
    }
    sdk::PurchaseProcessingResult ProcessPurchase(const sdk::PurchaseEventArgs& e) override
    {
        delivered.push_back(e.purchasedProduct);
        events.push_back("delivered " + e.purchasedProduct->definitionId + " " + e.purchasedProduct->transactionID);
        return answer;
    }
    // The description is kept whole for tests that look at the reason value, while the event line
    // places the failure among the other callbacks.
    void OnPurchaseFailed(const std::shared_ptr<sdk::Product>& product, const sdk::PurchaseFailureDescription& d) override
    {
        failures.push_back(d);
        events.push_back("failed " + product->definitionId + " " + sdk::purchaseFailureReasonName(d.reason));
    }
    // The shorter overloads must be there to satisfy the interface, but the store is expected to
    // call the forms carrying a message or a description, so reaching one of these fails the test.
    void OnInitializeFailed(sdk::InitializationFailureReason) override { ADD_FAILURE() << "old form called"; }
    void OnPurchaseFailed(const std::shared_ptr<sdk::Product>&, sdk::PurchaseFailureReason) override
    {
        ADD_FAILURE() << "old form called";
    }
};

// Each product has one id per store, and the store name in the facts picks which one counts:
// coin_1 is aos.coin1 under GooglePlay and ios.coin1 under AppleAppStore.
sdk::StoreCatalog catalog()
{
    sdk::StoreCatalog c;
    c.addProduct("coin_1", sdk::ProductType::Consumable, {{"ios.coin1", "AppleAppStore"}, {"aos.coin1", "GooglePlay"}});
    c.addProduct("coin_2", sdk::ProductType::Consumable, {{"ios.coin2", "AppleAppStore"}, {"aos.coin2", "GooglePlay"}});
    return c;
}

// Member order matters: the runtime is built from the clock, so the clock is declared before it
// and outlives it. The folder belongs to the fixture and thus lasts through every restart() within
// one test.
struct SandboxStoreTest : ::testing::Test {
    prefs_test::TempDir dir;
    ManualClock clock;
    std::unique_ptr<Runtime> rt = std::make_unique<Runtime>(clock);
    RecordingListener listener;

    // Each call points at the same folder, which is how a second store in a test finds the ledger
    // the first one wrote.
    sdk::StoreFacts facts(std::string storeName = "GooglePlay")
    {
        sdk::StoreFacts f;
        f.dataFolder = dir.path();
        f.storeName = std::move(storeName);
        return f;
    }
    // Moves the clock by a sixtieth of a second before each frame, so work put off to a later
    // frame sees time that has passed. One call with no argument is enough for an answer the store
    // has queued.
    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt->frame();
        }
    }
    // A new process on the same device: runtime, store and listener all fresh.
    void restart()
    {
        // Dropping the old runtime first keeps two from existing at once; assigning the new one
        // directly would build it while the old one still lives. The clock is not set back, so
        // time runs on across the restart.
        rt.reset();
        rt = std::make_unique<Runtime>(clock);
        // Clears the recorded events and products, the two pointers and the chosen answer
        // together, so nothing seen by the earlier process can satisfy a check on the next.
        listener = RecordingListener{};
    }
};

TEST_F(SandboxStoreTest, InitialisesOnALaterFrameWithEveryProductAvailable)
{
    sdk::SandboxStoreSdk store(facts());
    store.initialize(listener, catalog());
    EXPECT_TRUE(listener.events.empty()) << "never inside the call";
    frames();
    ASSERT_EQ(listener.events, std::vector<std::string>{"initialized"});
    auto product = listener.controller->productWithId("coin_2");
    ASSERT_TRUE(product);
    EXPECT_EQ(product->storeSpecificId, "aos.coin2");
    EXPECT_TRUE(product->availableToPurchase);
    EXPECT_FALSE(product->hasReceipt());
    // An id that is not in the catalogue gives a null product rather than an exception.
    EXPECT_EQ(listener.controller->productWithId("coin_9"), nullptr);
    EXPECT_EQ(listener.extensions->appleExtensions(), nullptr) << "Google Play has no Apple extensions";
}

TEST_F(SandboxStoreTest, EmptyCatalogueFailsWithNoProductsAvailable)
{
    sdk::SandboxStoreSdk store(facts());
    store.initialize(listener, sdk::StoreCatalog{});
    frames();
    ASSERT_EQ(listener.events.size(), 1u);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the reason
    // is fixed, the wording of the message after it is not.
    EXPECT_EQ(listener.events[0].rfind("init_failed NoProductsAvailable", 0), 0u);
}

TEST_F(SandboxStoreTest, AFailedInitialisationMayBeStartedAgainAndOnlyThen)
{
    sdk::SandboxStoreSdk store(facts());
    store.initialize(listener, sdk::StoreCatalog{});
    // This call brings a good catalogue, yet the outcome below is still the failure of the empty
    // one. That shows the second call neither replaces the catalogue in use nor queues another
    // attempt.
    store.initialize(listener, catalog()); // under way: ignored
    frames();
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].rfind("init_failed NoProductsAvailable", 0), 0u);

    store.initialize(listener, catalog());
    frames();
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[1], "initialized");
    ASSERT_TRUE(listener.controller->productWithId("coin_1"));

    // Were this call taken up, the empty catalogue would bring a failure event or lose coin_1; the
    // checks below rule out both.
    store.initialize(listener, sdk::StoreCatalog{}); // done: ignored
    frames();
    EXPECT_EQ(listener.events.size(), 2u);
    EXPECT_TRUE(listener.controller->productWithId("coin_1"));
}

TEST_F(SandboxStoreTest, PurchaseIsDeliveredAsPurchasedAndKeptInTheLedgerUntilConfirmed)
{
    sdk::SandboxStoreSdk store(facts());
    store.initialize(listener, catalog());
    frames();
    auto product = listener.controller->productWithId("coin_1");
    listener.controller->initiatePurchase(product);
    // Starting a purchase never calls back into the listener on the spot; the delivery comes with
    // the next frame.
    EXPECT_EQ(listener.delivered.size(), 0u);
    frames();
    ASSERT_EQ(listener.delivered.size(), 1u);
    EXPECT_EQ(listener.delivered[0], product);
    // Copied before the confirmation below changes the product.
    const std::string tx = product->transactionID;
    EXPECT_EQ(tx.rfind("GPA.", 0), 0u);
    auto receipt = sdk::GooglePlayReceipt::parse(product->receipt);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->purchaseState, sdk::ReceiptPurchaseState::Purchased);
    EXPECT_EQ(receipt->orderId, tx);
    EXPECT_EQ(receipt->productId, "aos.coin1");

    // The purchase has to be in memory and in the file once the frame is over, because a process
    // that ends before confirming has only the file to deliver it from again.
    ASSERT_EQ(store.ledger().size(), 1u);
    EXPECT_EQ(store.ledger()[0].transactionID, tx);
    EXPECT_NE(prefs_test::fileBytes(dir.path() / sdk::SandboxStoreSdk::kLedgerFileName).find(tx), std::string::npos);

    listener.controller->confirmPendingPurchase(product);
    // Confirming takes effect inside the call, with no frame in between, both in memory and on
    // disk. The file stays, with an empty purchases array, rather than being removed.
    EXPECT_TRUE(store.ledger().empty());
    auto onDisk = nlohmann::json::parse(prefs_test::fileBytes(dir.path() / sdk::SandboxStoreSdk::kLedgerFileName));
    EXPECT_EQ(onDisk["purchases"], nlohmann::json::array());
    EXPECT_FALSE(product->hasReceipt());
}

TEST_F(SandboxStoreTest, UnconfirmedPurchaseIsDeliveredAgainAfterInitialisationInANewProcess)
{
    std::string tx;
    {
        // The inner scope destroys this store before the restart, leaving the purchase
        // unconfirmed, so what the next store delivers can only come from the folder.
        sdk::SandboxStoreSdk store(facts());
        store.initialize(listener, catalog());
        frames();
        auto product = listener.controller->productWithId("coin_2");
        listener.controller->initiatePurchase(product);
        frames();
        tx = product->transactionID;
    }
    restart();
    sdk::SandboxStoreSdk store(facts());
    store.initialize(listener, catalog());
    EXPECT_TRUE(listener.events.empty());
    frames();
    // Both events come in the one frame, and the order is part of the rule: the listener gets its
    // controller before any old purchase, as it needs the controller to confirm one.
    ASSERT_EQ(listener.events, (std::vector<std::string>{"initialized", "delivered coin_2 " + tx}));
    EXPECT_TRUE(listener.delivered[0]->hasReceipt());

    // Complete consumes it: the next process has nothing to deliver.
    restart();
    listener.answer = sdk::PurchaseProcessingResult::Complete;
    {
        sdk::SandboxStoreSdk again(facts());
        again.initialize(listener, catalog());
        frames();
        EXPECT_EQ(listener.delivered.size(), 1u);
        EXPECT_TRUE(again.ledger().empty());
    }
    restart();
    sdk::SandboxStoreSdk last(facts());
    last.initialize(listener, catalog());
    // Runs more frames than initialisation needs, so that a late second delivery of the consumed
    // purchase would show up too.
    frames(3);
    EXPECT_EQ(listener.events, std::vector<std::string>{"initialized"});
}

// The account id the app starts a purchase with is in the signed record of its receipt, and
// stays there when the ledger delivers the purchase again in a later process.
TEST_F(SandboxStoreTest, PurchaseRecordCarriesTheAccountIdItWasStartedWithAcrossARestart)
{
    const std::string account = sdk::obfuscatedAccountId("player-a");
    std::string firstReceipt;
    {
        sdk::SandboxStoreSdk store(facts());
        store.initialize(listener, catalog());
        frames();
        auto product = listener.controller->productWithId("coin_1");
        listener.controller->initiatePurchase(product, account);
        frames();
        ASSERT_EQ(listener.delivered.size(), 1u);
        // Kept outside the block as text, for comparison after the product and its store are gone.
        firstReceipt = product->receipt;
        auto receipt = sdk::GooglePlayReceipt::parse(firstReceipt);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->obfuscatedAccountId, account);
        // Searches the raw record instead of relying on parse alone, so the id must sit in the
        // inner text under this key, written without spaces.
        EXPECT_NE(receipt->purchaseJson().find("\"obfuscatedAccountId\":\"" + account + "\""), std::string::npos)
            << "in the record the store signs";
    }
    restart();
    sdk::SandboxStoreSdk store(facts());
    store.initialize(listener, catalog());
    frames();
    ASSERT_EQ(listener.delivered.size(), 1u);
    EXPECT_EQ(listener.delivered[0]->receipt, firstReceipt) << "the signed receipt as it was delivered first";
}

// Manual mode: a delivery of the purchase under way carries its account id; one the store
// makes up for another product names nobody.
TEST_F(SandboxStoreTest, ManualDeliveryCarriesTheAccountIdOfThePurchaseUnderWayOnly)
{
    sdk::SandboxStoreSdk store(facts());
    store.setAutomatic(false);
    store.initialize(listener, catalog());
    ASSERT_TRUE(store.inject("init_ok", {}));
    listener.controller->initiatePurchase(listener.controller->productWithId("coin_1"), "acct-1");
    std::vector<std::string> accounts;
    // None of the three names a transaction, so each is a purchase of its own. coin_2 has nothing
    // under way and gets an empty id; the first coin_1 takes up the started purchase and its
    // acct-1; the second coin_1 finds that purchase already used and gets an empty id.
    for (const char* product : {"coin_2", "coin_1", "coin_1"}) {
        ASSERT_TRUE(store.inject("deliver", {{"product", product}}));
        auto receipt = sdk::GooglePlayReceipt::parse(listener.delivered.back()->receipt);
        ASSERT_TRUE(receipt);
        accounts.push_back(receipt->obfuscatedAccountId);
    }
    EXPECT_EQ(accounts, (std::vector<std::string>{"", "acct-1", ""})) << "the second delivery of coin_1 was not started";
}

// Ledgers written before purchases named their player still deliver them, naming nobody.
TEST_F(SandboxStoreTest, LedgerEntriesWithoutAnAccountIdAreDeliveredAsTheyWere)
{
    // The account id is left unset, and the receipt text then has no such field at all, which
    // gives the entry the older shape.
    sdk::GooglePlayReceipt old{"GPA.1111-2222-3333-44444", "com.orbenda.vantrel", "aos.coin2", "token.old", 1700000000000};
    const std::string receiptText = old.toReceiptText();
    // The entry names its product by the store's own id, aos.coin2, while the listener is told
    // coin_2: the store maps it back through the catalogue.
    nlohmann::json entry = {{"tx", old.orderId}, {"product", "aos.coin2"}, {"receipt", receiptText}, {"state", "purchased"}};
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the store opens the file. The braces around entry make purchases an array of one.
    std::ofstream(dir.path() / sdk::SandboxStoreSdk::kLedgerFileName) << nlohmann::json{{"purchases", {entry}}}.dump();

    sdk::SandboxStoreSdk store(facts());
    store.initialize(listener, catalog());
    frames();
    ASSERT_EQ(listener.events, (std::vector<std::string>{"initialized", "delivered coin_2 " + old.orderId}));
    EXPECT_EQ(listener.delivered[0]->receipt, receiptText);
    EXPECT_EQ(sdk::GooglePlayReceipt::parse(receiptText)->obfuscatedAccountId, "");
}

TEST_F(SandboxStoreTest, RefusesPurchasesTheStoreWouldRefuse)
{
    sdk::StoreFacts f = facts();
    // Products are ruled out by the store's own id, not by the catalogue id coin_2.
    f.unavailableProducts = {"aos.coin2"};
    sdk::SandboxStoreSdk store(f);
    store.initialize(listener, catalog());
    frames();
    auto coin1 = listener.controller->productWithId("coin_1");
    auto coin2 = listener.controller->productWithId("coin_2");
    EXPECT_FALSE(coin2->availableToPurchase);

    listener.controller->initiatePurchase(coin2);
    frames();
    // Two calls with no frame between them: the first is still under way when the second comes, so
    // the second is refused as ExistingPurchasePending. Once the first is delivered but
    // unconfirmed, the third call meets an open ledger entry instead and fails as
    // DuplicateTransaction.
    listener.controller->initiatePurchase(coin1);
    listener.controller->initiatePurchase(coin1);
    frames();
    listener.controller->initiatePurchase(coin1); // delivered, not confirmed
    frames();
    EXPECT_EQ(listener.events, (std::vector<std::string>{
                                   "initialized",
                                   "failed coin_2 ProductUnavailable",
                                   "delivered coin_1 " + coin1->transactionID,
                                   "failed coin_1 ExistingPurchasePending",
                                   "failed coin_1 DuplicateTransaction",
                               }));
}

TEST_F(SandboxStoreTest, HostPromptDecidesWhetherThePurchaseGoesThrough)
{
    sdk::SandboxStoreSdk store(facts());
    std::function<void(bool)> pending;
    // The prompt hands over a callback that may be kept and called at any later time; the purchase
    // stays open until then.
    store.setPurchasePrompt([&](const sdk::Product& product, std::function<void(bool)> answer) {
        EXPECT_EQ(product.definitionId, "coin_1");
        pending = std::move(answer);
    });
    store.initialize(listener, catalog());
    frames();
    auto product = listener.controller->productWithId("coin_1");
    listener.controller->initiatePurchase(product);
    // However many frames pass, an unanswered prompt neither delivers the purchase nor fails it.
    frames(5);
    EXPECT_TRUE(listener.delivered.empty()) << "waits for the player";
    pending(false);
    EXPECT_TRUE(listener.failures.empty()) << "the answer arrives on a later frame";
    frames();
    ASSERT_EQ(listener.failures.size(), 1u);
    EXPECT_EQ(listener.failures[0].reason, sdk::PurchaseFailureReason::UserCancelled);

    listener.controller->initiatePurchase(product);
    // Answers before any frame has run. This relies on the prompt being called inside
    // initiatePurchase; otherwise pending would still hold the callback of the purchase already
    // refused.
    pending(true);
    frames();
    EXPECT_EQ(listener.delivered.size(), 1u);
}

TEST_F(SandboxStoreTest, ManualModeAnswersOnlyInjectedEvents)
{
    sdk::SandboxStoreSdk store(facts());
    // Set before initialize, since in automatic mode the next frame would answer the
    // initialisation by itself.
    store.setAutomatic(false);
    store.initialize(listener, catalog());
    frames(10);
    EXPECT_TRUE(listener.events.empty());
    // An injected event reaches the listener inside the call, so the controller can be used on the
    // next line without running a frame.
    ASSERT_TRUE(store.inject("init_ok", {}));
    auto product = listener.controller->productWithId("coin_1");
    listener.controller->initiatePurchase(product);
    frames(10);
    EXPECT_EQ(listener.events, std::vector<std::string>{"initialized"});

    // inject takes a product by catalogue id or by the store's own id, as aos.coin2 below shows,
    // and a failure reason by name or by number. Number 9 has no name, so it is reported as the
    // digit itself.
    EXPECT_TRUE(store.inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}, {"state", "purchased"}}));
    EXPECT_TRUE(store.inject("deliver", {{"product", "aos.coin2"}, {"tx", "T-2"}, {"state", "deferred"}}));
    EXPECT_TRUE(store.inject("fail", {{"product", "coin_1"}, {"reason", "PaymentDeclined"}}));
    EXPECT_TRUE(store.inject("fail", {{"product", "coin_1"}, {"reason", 9}}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{
                                   "initialized",
                                   "delivered coin_1 T-1",
                                   "delivered coin_2 T-2",
                                   "failed coin_1 PaymentDeclined",
                                   "failed coin_1 9",
                               }));
    // A deferred purchase comes through the same callback as a paid one; only the state in its
    // receipt tells them apart.
    auto second = sdk::GooglePlayReceipt::parse(listener.delivered[1]->receipt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->purchaseState, sdk::ReceiptPurchaseState::Deferred);
}

// A deferred purchase waits in the ledger, unpaid, blocking its product, in this process and
// the next; paid, it comes again purchased with its order and buyer; cancelled, it comes again
// cancelled and leaves nothing behind. Only a deferred purchase changes its state.
TEST_F(SandboxStoreTest, DeferredPurchaseIsPaidOrCancelledLaterInThisProcessOrTheNext)
{
    for (const testsupport::DeferredRow& c : testsupport::kDeferredRows) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, so an entry left by the row before would be delivered again
        // here and block coin_1.
        std::filesystem::remove(dir.path() / sdk::SandboxStoreSdk::kLedgerFileName);
        restart();
        auto store = std::make_unique<sdk::SandboxStoreSdk>(facts());
        store->setAutomatic(false);
        store->initialize(listener, catalog());
        ASSERT_TRUE(store->inject("init_ok", {}));
        auto product = listener.controller->productWithId("coin_1");
        listener.controller->initiatePurchase(product, "acct-1");
        ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}, {"state", "deferred"}}));
        // Copied because the state change below gives the purchase a new receipt, and a restart
        // drops the product.
        const std::string deferredReceipt = product->receipt;
        ASSERT_EQ(store->ledger().size(), 1u);
        EXPECT_EQ(store->ledger()[0].state, sdk::ReceiptPurchaseState::Deferred);
        // The call is harmless but has no effect: confirming must not remove an entry that is
        // still unpaid, or the later payment would have nothing to attach to.
        listener.controller->confirmPendingPurchase(product);
        EXPECT_EQ(store->ledger().size(), 1u) << "nothing paid, nothing to consume";
        // In manual mode a started purchase waits for an injected answer. Automatic mode is
        // switched on just long enough for the store itself to refuse this one, then off again so
        // that later deliveries come from inject alone.
        store->setAutomatic(true);
        listener.controller->initiatePurchase(product);
        frames();
        EXPECT_EQ(listener.failures.back().reason, sdk::PurchaseFailureReason::DuplicateTransaction);
        store->setAutomatic(false);

        if (c.restart) {
            store.reset();
            restart();
            store = std::make_unique<sdk::SandboxStoreSdk>(facts());
            store->setAutomatic(false);
            store->initialize(listener, catalog());
            ASSERT_TRUE(store->inject("init_ok", {}));
            // The ledger entry is delivered as part of init_ok, with no frame run.
            ASSERT_EQ(listener.delivered.size(), 1u) << "delivered again, still deferred";
            EXPECT_EQ(listener.delivered[0]->receipt, deferredReceipt);
        }
        // A transaction id belongs to one product. The refusal must also leave the entry
        // untouched, since the matching delivery a few lines down still has to find it deferred.
        EXPECT_FALSE(store->inject("deliver", {{"product", "coin_2"}, {"tx", "T-1"}, {"state", c.state}}))
            << "another product";
        // From deferred, the tests lead only to purchased or cancelled; refunded is refused
        // although it is a state receipts can hold.
        EXPECT_FALSE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}, {"state", "refunded"}}));
        ASSERT_TRUE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}, {"state", c.state}}));
        auto receipt = sdk::GooglePlayReceipt::parse(listener.delivered.back()->receipt);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->orderId, "T-1");
        // The injected event names no account, so the id must be carried over from the deferred
        // entry, in the restarted rows by way of the file.
        EXPECT_EQ(receipt->obfuscatedAccountId, "acct-1");
        sdk::ReceiptPurchaseState wanted{};
        ASSERT_TRUE(sdk::parseReceiptPurchaseState(c.state, wanted));
        EXPECT_EQ(receipt->purchaseState, wanted);
        // A paid purchase stays in the ledger with its new receipt, waiting to be confirmed like
        // any other, so the row ends here. The checks after this block are for the cancelled rows.
        if (wanted == sdk::ReceiptPurchaseState::Purchased) {
            EXPECT_FALSE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}, {"state", "deferred"}}))
                << "no way back";
            ASSERT_EQ(store->ledger().size(), 1u);
            EXPECT_EQ(store->ledger()[0].state, sdk::ReceiptPurchaseState::Purchased);
            EXPECT_EQ(store->ledger()[0].receipt, listener.delivered.back()->receipt);
            continue;
        }
        // No confirmation was sent: the cancelled delivery removes the entry by itself.
        EXPECT_TRUE(store->ledger().empty());
        store->setAutomatic(true);
        listener.controller->initiatePurchase(listener.controller->productWithId("coin_1"));
        frames();
        // The prefix marks an order id the store made up, so this is a new purchase and not the
        // injected T-1 coming back.
        EXPECT_EQ(listener.delivered.back()->transactionID.rfind("GPA.", 0), 0u) << "the product is free again";
    }
}

// The store may deliver a purchase twice, again after a restart, and again after the app
// confirmed it (a replay): each time with the receipt it first had. A replayed purchase is
// held unconfirmed again until the app confirms it once more.
TEST_F(SandboxStoreTest, DuplicatedAndReplayedDeliveriesCarryTheReceiptFirstDelivered)
{
    auto store = std::make_unique<sdk::SandboxStoreSdk>(facts());
    store->setAutomatic(false);
    store->initialize(listener, catalog());
    ASSERT_TRUE(store->inject("init_ok", {}));
    // No state is given, and the purchase is taken as paid: the confirmation further down empties
    // the ledger, which a deferred one would not allow.
    ASSERT_TRUE(store->inject("deliver", {{"product", "coin_2"}, {"tx", "T-1"}}));
    const std::string first = listener.delivered.back()->receipt;
    // Injects the same transaction once more and checks that it brings exactly one delivery, the
    // first receipt and a single ledger entry. The count starts at the current size, so deliveries
    // made during initialisation do not disturb it. A failed ASSERT here leaves only the lambda,
    // and the test goes on.
    auto deliverAgain = [&] {
        std::size_t before = listener.delivered.size();
        EXPECT_TRUE(store->inject("deliver", {{"product", "coin_2"}, {"tx", "T-1"}}));
        ASSERT_EQ(listener.delivered.size(), before + 1);
        EXPECT_EQ(listener.delivered.back()->transactionID, "T-1");
        EXPECT_EQ(listener.delivered.back()->receipt, first);
        ASSERT_EQ(store->ledger().size(), 1u);
        EXPECT_EQ(store->ledger()[0].receipt, first);
    };
    // The old store goes before its runtime. The answer is set after restart(), which resets it,
    // and before init_ok, which delivers open purchases at once and acts on the answer.
    auto newProcess = [&](sdk::PurchaseProcessingResult answer = sdk::PurchaseProcessingResult::Pending) {
        store.reset();
        restart();
        listener.answer = answer;
        store = std::make_unique<sdk::SandboxStoreSdk>(facts());
        store->setAutomatic(false);
        store->initialize(listener, catalog());
        ASSERT_TRUE(store->inject("init_ok", {}));
    };
    {
        SCOPED_TRACE("twice in one process");
        deliverAgain();
    }
    {
        SCOPED_TRACE("after a restart, unconfirmed");
        newProcess();
        deliverAgain();
    }
    {
        SCOPED_TRACE("replayed after its confirmation");
        listener.controller->confirmPendingPurchase(listener.controller->productWithId("coin_2"));
        // ledger() lists unconfirmed purchases only. The replay that follows must still carry the
        // first receipt, although the purchase is no longer listed.
        EXPECT_TRUE(store->ledger().empty());
        deliverAgain();
    }
    {
        SCOPED_TRACE("replayed after its confirmation and a restart");
        // The replay in the block above left the purchase open again, so init_ok delivers it and
        // Complete consumes it. The second newProcess then shows that it stays consumed, and the
        // replay after that still brings the first receipt.
        newProcess(sdk::PurchaseProcessingResult::Complete);
        EXPECT_TRUE(store->ledger().empty()) << "confirmed as it came back";
        newProcess();
        EXPECT_TRUE(listener.delivered.empty());
        deliverAgain();
    }
    EXPECT_FALSE(store->inject("deliver", {{"product", "coin_1"}, {"tx", "T-1"}})) << "another product";
}

TEST_F(SandboxStoreTest, InjectRefusesEventsThatDoNotFit)
{
    sdk::SandboxStoreSdk store(facts());
    store.setAutomatic(false);
    EXPECT_FALSE(store.inject("init_ok", {})) << "initialise was not called";
    store.initialize(listener, catalog());
    struct Case {
        const char* event;
        // Empty braces make this a null JSON value, not an empty object, so inject is tested with
        // null fields as well.
        nlohmann::json fields;
    };
    // A refused init_failed must not end the attempt: the init_ok after this loop still has to
    // succeed.
    const Case refused[] = {
        {"init_failed", {{"reason", "Broken"}}},
        {"deliver", {{"product", "coin_1"}}}, // not initialised yet
        {"unknown", {}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.event) + " " + c.fields.dump());
        EXPECT_FALSE(store.inject(c.event, c.fields));
    }
    ASSERT_TRUE(store.inject("init_ok", {}));
    // Covers a second init_ok, an unknown product, an unknown state, a missing reason, an unknown
    // reason name and a product of the wrong JSON type. Each must come back as false; an exception
    // on the mistyped field would fail the test.
    const Case refusedAfter[] = {
        {"init_ok", {}},
        {"deliver", {{"product", "coin_9"}}},
        {"deliver", {{"product", "coin_1"}, {"state", "stolen"}}},
        {"fail", {{"product", "coin_1"}}},
        {"fail", {{"product", "coin_1"}, {"reason", "Nope"}}},
        {"fail", {{"product", 5}, {"reason", "Unknown"}}},
    };
    for (const auto& c : refusedAfter) {
        SCOPED_TRACE(std::string(c.event) + " " + c.fields.dump());
        EXPECT_FALSE(store.inject(c.event, c.fields));
    }
    // Refused events leave no trace with the listener, not even a failure callback.
    EXPECT_EQ(listener.events, std::vector<std::string>{"initialized"});
}

TEST_F(SandboxStoreTest, InjectedInitialisationFailureCarriesReasonAndMessage)
{
    sdk::SandboxStoreSdk store(facts());
    store.setAutomatic(false);
    store.initialize(listener, catalog());
    ASSERT_TRUE(store.inject("init_failed", {{"reason", "AppNotKnown"}, {"message", "no app"}}));
    EXPECT_EQ(listener.events, std::vector<std::string>{"init_failed AppNotKnown no app"});
    // The attempt ended with the failure, so there is nothing left for init_ok to answer until
    // initialize is called again.
    EXPECT_FALSE(store.inject("init_ok", {}));
}

TEST_F(SandboxStoreTest, AppleStoreRestoresOnALaterFrame)
{
    sdk::SandboxStoreSdk store(facts("AppleAppStore"));
    store.initialize(listener, catalog());
    frames();
    EXPECT_EQ(listener.controller->productWithId("coin_1")->storeSpecificId, "ios.coin1");
    sdk::AppleExtensions* apple = listener.extensions->appleExtensions();
    ASSERT_NE(apple, nullptr);
    std::vector<bool> answers;
    apple->restoreTransactions([&](bool ok, const std::string&) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty());
    frames();
    // Comparing the whole vector checks two things: the callback ran exactly once, and it reported
    // success.
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(SandboxStoreTest, UnreadableLedgerIsKeptAsideAndTheStoreStartsEmpty)
{
    {
        std::ofstream out(dir.path() / sdk::SandboxStoreSdk::kLedgerFileName);
        // The closing brace is missing and the id is a number, so neither the text as a whole nor
        // its one entry can be used.
        out << "{\"purchases\": [ {\"tx\": 1} ]";
    }
    sdk::SandboxStoreSdk store(facts());
    // The ledger is read in the constructor: the emptiness and the copy set aside are both checked
    // before initialize is called.
    EXPECT_TRUE(store.ledger().empty());
    std::filesystem::path aside = dir.path() / (std::string(sdk::SandboxStoreSdk::kLedgerFileName) + ".unreadable");
    EXPECT_EQ(prefs_test::fileBytes(aside), "{\"purchases\": [ {\"tx\": 1} ]");
    store.initialize(listener, catalog());
    frames();
    EXPECT_EQ(listener.events, std::vector<std::string>{"initialized"});
}

TEST_F(SandboxStoreTest, DamagedLedgerKeepsEveryEntryThatStillReadsAndACopyOfItsText)
{
    struct Case {
        const char* name;
        // Turns the good file text, with the order id of the first purchase, into the damaged text
        // to be written back.
        std::function<std::string(const std::string& text, const std::string& firstTx)> damage;
        std::vector<std::string> kept; // products delivered again, in ledger order
    };
    // Finds the start of the second entry by searching again one character past the first. It
    // relies on tx being the first key written in each entry. Cutting 30 characters beyond that
    // point leaves an entry that has begun but not ended.
    auto secondEntry = [](const std::string& text) { return text.find("{\"tx\"", text.find("{\"tx\"") + 1); };
    const std::vector<Case> cases = {
        {"cut inside the second entry",
            [&](const std::string& text, const std::string&) { return text.substr(0, secondEntry(text) + 30); },
            {"coin_1"}},
        {"cut inside the first entry",
            [](const std::string& text, const std::string&) { return text.substr(0, text.find("{\"tx\"") + 30); }, {}},
        {"an entry with an unknown state",
            [](std::string text, const std::string&) {
                // 19 is the length of "state":"purchased" with its quotes: 7 + 1 + 11. The first
                // match lies in the entry for coin_1, so only coin_2 survives.
                return text.replace(text.find("\"state\":\"purchased\""), 19, "\"state\":\"lost\"");
            },
            {"coin_2"}},
        {"an entry whose id is a number",
            [](std::string text, const std::string& firstTx) {
                // With both quotes included, the search matches only the tx value: inside the
                // receipt string the quotes are escaped, so a backslash comes between the id and
                // its closing quote. The id then becomes the bare number 7.
                std::string id = "\"" + firstTx + "\"";
                return text.replace(text.find(id), id.size(), "7");
            },
            {"coin_2"}},
        {"text after its end", [](const std::string& text, const std::string&) { return text + "}]garbage"; },
            {"coin_1", "coin_2"}},
        {"overwritten with text", [](const std::string&, const std::string&) { return std::string("not a ledger"); },
            {}},
        {"empty", [](const std::string&, const std::string&) { return std::string(); }, {}},
    };
    const std::filesystem::path file = dir.path() / sdk::SandboxStoreSdk::kLedgerFileName;
    const std::filesystem::path firstCopy = file.string() + sdk::StoreLedger::kUnreadableSuffix;
    const std::filesystem::path secondCopy = firstCopy.string() + ".2";
    std::vector<engine::SetAsideFile> reported;
    // The observer is set for the whole process and refers to a local vector, so it is taken off
    // again at the end of the test.
    sdk::setSetAsideObserver([&](const engine::SetAsideFile& f) { reported.push_back(f); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies left by the case before would push this case's copy to a numbered name. The list
        // of reports is emptied with them, before the good ledger is built, so the single report
        // expected later also shows that building it set nothing aside.
        std::filesystem::remove(firstCopy);
        std::filesystem::remove(secondCopy);
        reported.clear();
        std::map<std::string, std::string> txOf;
        {
            restart();
            sdk::SandboxStoreSdk store(facts());
            store.initialize(listener, catalog());
            frames();
            // Buys in a fixed order, since the kept lists assume coin_1 comes first in the ledger.
            // Both purchases stay unconfirmed because the answer is Pending.
            for (const char* id : {"coin_1", "coin_2"}) {
                auto product = listener.controller->productWithId(id);
                listener.controller->initiatePurchase(product);
                frames();
                txOf[id] = product->transactionID;
            }
            ASSERT_EQ(store.ledger().size(), 2u);
        }
        const std::string damaged = c.damage(prefs_test::fileBytes(file), txOf["coin_1"]);
        // Binary mode keeps line ends from being changed, so the copy can be compared with the
        // damaged text byte for byte.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;

        restart();
        {
            sdk::SandboxStoreSdk store(facts());
            store.initialize(listener, catalog());
            frames();
            std::vector<std::string> expected = {"initialized"};
            for (const std::string& id : c.kept)
                expected.push_back("delivered " + id + " " + txOf[id]);
            EXPECT_EQ(listener.events, expected);
            EXPECT_EQ(prefs_test::fileBytes(firstCopy), damaged);
            // Checked apart from the contents so that, in the case with empty text, an empty copy
            // must really be there.
            EXPECT_TRUE(std::filesystem::exists(firstCopy));
            ASSERT_EQ(reported.size(), 1u) << "the copy is reported";
            EXPECT_EQ(reported[0].file, file);
            EXPECT_EQ(reported[0].aside, firstCopy);
            EXPECT_FALSE(reported[0].reason.empty());
            // Confirm what came back; anything else stays for the next process.
            for (const auto& product : listener.delivered)
                listener.controller->confirmPendingPurchase(product);
            EXPECT_TRUE(store.ledger().empty());
        }
        // What was kept was written back whole: the next process has nothing to set aside.
        EXPECT_TRUE(sdk::StoreLedger(file).entries().empty());
        // Opening the ledger again just above would have made this second copy if the file had
        // still been damaged.
        EXPECT_FALSE(std::filesystem::exists(secondCopy));

        // A later damaged ledger gets a copy of its own.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "second damage";
        // Building a StoreLedger is enough to read the file and set it aside; no store or runtime
        // is needed.
        EXPECT_TRUE(sdk::StoreLedger(file).entries().empty());
        // The earlier copy must not be overwritten, as it may be the only text left of purchases
        // that did not read.
        EXPECT_EQ(prefs_test::fileBytes(firstCopy), damaged);
        EXPECT_EQ(prefs_test::fileBytes(secondCopy), "second damage");
        EXPECT_EQ(reported.size(), 2u);
    }
    sdk::setSetAsideObserver({});
}

// A ledger that is there but does not read may hold a paid purchase: it is never taken for
// no ledger and replaced.
TEST_F(SandboxStoreTest, LedgerThatCannotBeReadStopsTheStoreNamingItAndIsNeverReplaced)
{
    const std::filesystem::path file = dir.path() / sdk::SandboxStoreSdk::kLedgerFileName;
    {
        sdk::SandboxStoreSdk store(facts());
        store.initialize(listener, catalog());
        frames();
        listener.controller->initiatePurchase(listener.controller->productWithId("coin_1"));
        frames();
        ASSERT_EQ(store.ledger().size(), 1u) << "a paid purchase not finished yet";
    }
    const std::string kept = prefs_test::fileBytes(file);
    struct Case {
        const char* name;
        bool folder; // a folder in its place; otherwise no permission to read it, whoever runs the test
    };
    // The order counts: the folder case deletes the ledger, so the case that compares the file
    // with its earlier bytes has to run first.
    for (const Case& c : {Case{"no permission to read it", false}, Case{"a folder in its place", true}}) {
        SCOPED_TRACE(c.name);
        if (c.folder) {
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
        }
        restart();
        std::string error;
        {
            // Optional because only one case needs the lock. The block ends the lock before the
            // file is read again for the comparison below.
            std::optional<testsupport::NoReadAccess> locked;
            if (!c.folder)
                locked.emplace(file);
            try {
                // The constructor is what throws, so no store comes into being over a ledger it
                // could not read. If nothing is thrown, error stays empty and the search for the
                // file name fails the test.
                sdk::SandboxStoreSdk store(facts());
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        EXPECT_NE(error.find(file.string()), std::string::npos) << "names the file: " << error;
        // Unlike damaged text, which is copied aside so the store can go on, a ledger that cannot
        // be read is not set aside at all.
        EXPECT_FALSE(std::filesystem::exists(file.string() + sdk::StoreLedger::kUnreadableSuffix));
        if (!c.folder) {
            EXPECT_EQ(prefs_test::fileBytes(file), kept) << "left as it was";
        }
    }
}

TEST(GooglePlayReceipt, ReadsBackEveryStateAndRefusesOtherTexts)
{
    for (auto state : {sdk::ReceiptPurchaseState::Purchased, sdk::ReceiptPurchaseState::Cancelled,
             sdk::ReceiptPurchaseState::Refunded, sdk::ReceiptPurchaseState::Deferred}) {
        SCOPED_TRACE(sdk::receiptPurchaseStateName(state));
        sdk::GooglePlayReceipt receipt{"GPA.1", "com.example", "aos.coin1", "tok", 42, state};
        auto parsed = sdk::GooglePlayReceipt::parse(receipt.toReceiptText());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->purchaseState, state);
        EXPECT_EQ(parsed->orderId, "GPA.1");
        EXPECT_EQ(parsed->purchaseTime, 42);
    }
    // The last text is nested three deep: Payload is a JSON string whose json field is again a
    // JSON string, holding the record. Each level adds its own escapes. Refusal means an empty
    // result, not an exception.
    for (const char* text : {"", "{}", "not json", R"({"Store":"AppleAppStore","Payload":"{}"})",
             R"({"Store":"GooglePlay","Payload":"{\"json\":\"{\\\"orderId\\\":\\\"x\\\",\\\"productId\\\":\\\"p\\\",\\\"purchaseState\\\":3}\"}"})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(sdk::GooglePlayReceipt::parse(text));
    }
}

// The record leaves the account id out when there is none, so records signed before account
// ids read back to the very text that was signed.
TEST(GooglePlayReceipt, ReadsBackTheAccountIdAndLeavesItOutWhenThereIsNone)
{
    for (const std::string account : {"", "acct-1"}) {
        SCOPED_TRACE(account);
        sdk::GooglePlayReceipt receipt{"GPA.1", "com.example", "aos.coin1", "tok", 42};
        receipt.obfuscatedAccountId = account;
        auto parsed = sdk::GooglePlayReceipt::parse(receipt.toReceiptText());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->obfuscatedAccountId, account);
        // Compares the text, not just the fields: a signature covers exact bytes, so a record that
        // is read and written again must not change at all.
        EXPECT_EQ(parsed->purchaseJson(), receipt.purchaseJson());
        // Both sides are booleans: the key must appear exactly when the account id is not empty.
        EXPECT_EQ(receipt.purchaseJson().find("obfuscatedAccountId") != std::string::npos, !account.empty());
    }
}

// The same player always gets the same id; it is 64 lower-case hex digits, the store's limit,
// and says nothing of the id it was made from.
TEST(ObfuscatedAccountId, IsTheHexSha256OfThePlayersId)
{
    struct Case {
        const char* player;
        const char* account;
    };
    // These are published SHA-256 digests, so they pin down a plain hash of the id in lower-case
    // hex. Adding a salt or prefix, or changing the case, would break the match with ids already
    // placed in receipts.
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.player);
        EXPECT_EQ(sdk::obfuscatedAccountId(c.player), c.account);
    }
    EXPECT_NE(sdk::obfuscatedAccountId("10001"), sdk::obfuscatedAccountId("10002"));
}

TEST(StoreFailureReason, NamesByNumberAndNumbersBeyondTheNamedOnes)
{
    EXPECT_EQ(sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::PurchasingUnavailable), "PurchasingUnavailable");
    EXPECT_EQ(sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::Unknown), "Unknown");
    // A number without a name is written as its digits, so a reason this code does not know still
    // reaches the log in a readable form.
    EXPECT_EQ(sdk::purchaseFailureReasonName(static_cast<sdk::PurchaseFailureReason>(8)), "8");
    sdk::PurchaseFailureReason reason{};
    EXPECT_TRUE(sdk::parsePurchaseFailureReason("UserCancelled", reason));
    EXPECT_EQ(static_cast<int>(reason), 4);
    // Digits are read back as well, even beyond the named reasons, which makes the two functions
    // fit each other: 8 is written as "8", and "12" is read as 12.
    EXPECT_TRUE(sdk::parsePurchaseFailureReason("12", reason));
    EXPECT_EQ(static_cast<int>(reason), 12);
    // Names must match in case, and a negative number is not taken as a reason.
    EXPECT_FALSE(sdk::parsePurchaseFailureReason("usercancelled", reason));
    EXPECT_FALSE(sdk::parsePurchaseFailureReason("-1", reason));
}

} // namespace
