#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/store/StoreLedger.hpp"
#include "sdk/store/StoreSdk.hpp"
#include "sdk/store/StoreSigningKey.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace sdk {

// What the sandbox store needs of the device.
struct StoreFacts {
    // Holds the ledger of delivered, unconfirmed purchases; it survives the process.
    std::filesystem::path dataFolder;
    // "GooglePlay", or "AppleAppStore" for a store with the Apple extensions.
    std::string storeName = "GooglePlay";
    std::string packageName = "com.orbenda.vantrel";
    // Store-specific ids that the store knows but does not sell.
    std::set<std::string> unavailableProducts;
    // Signs each purchase record. Unset: the key of dataFolder (storeSigningKey), loaded as the
    // store is made (made there when missing; a damaged one is reported through reportSetAside),
    // so a game server given its public half checks the receipts.
    std::optional<StoreSigningKey> signingKey;
};

// The store in its test mode. Its ledger and its signing key are read as it is made; one that
// is there but cannot be read throws std::runtime_error naming it. On its own it initialises on the next frame with every
// catalogue product available, delivers a purchase as purchased with a new transaction id and
// a receipt signed with its signing key, and keeps every delivered purchase in its ledger on disk until the app confirms
// it. Unconfirmed purchases are delivered again after initialisation in a later process.
//
// Manual mode answers only injected events: init_ok, init_failed(reason, message),
// deliver(product, tx, state) and fail(product, reason, message), where product is the app's
// product id or the store-specific id. A delivered purchase carries the account id the app
// started it with when it is the purchase under way, and none otherwise. A deferred purchase
// stays in the ledger, unpaid, until deliver names its tx again: "purchased" pays it (its
// receipt now purchased, at that time), "cancelled" drops it. Naming the tx of a purchase the
// ledger holds, or of one of the last it saw confirmed, without a new state delivers that
// purchase again with the receipt it had: a duplicate, or a replay, which the store then holds
// unconfirmed again.
class SandboxStoreSdk final
    : public StoreSdk
    , public Sandbox
    , private StoreController
    , private ExtensionProvider
    , private AppleExtensions {
public:
    static constexpr const char* kLedgerFileName = "store-ledger.json";

    explicit SandboxStoreSdk(StoreFacts facts);
    ~SandboxStoreSdk() override;

    bool inject(const std::string& event, const nlohmann::json& fields) override;

    // Lets a host ask the player before a purchase goes through: answer(true) delivers it,
    // answer(false) fails it as cancelled by the user. Empty: every purchase goes through.
    using PurchasePrompt = std::function<void(const Product& product, std::function<void(bool)> answer)>;
    void setPurchasePrompt(PurchasePrompt prompt) { m_prompt = std::move(prompt); }

    const std::vector<StoreLedger::Entry>& ledger() const { return m_ledger.entries(); }
    bool initialized() const { return m_state == State::Initialized; }

protected:
    void initializeImpl(StoreListener& listener, const StoreCatalog& catalog) override;

private:
    enum class State { Idle, Initializing, Initialized, Failed };

    std::shared_ptr<Product> productWithIdImpl(const std::string& id) override;
    void initiatePurchaseImpl(const std::shared_ptr<Product>& product, const std::string& obfuscatedAccountId) override;
    void confirmPendingPurchaseImpl(const std::shared_ptr<Product>& product) override;
    AppleExtensions* appleExtensions() override;
    void restoreTransactionsImpl(RestoreCallback callback) override;

    void completeInitialization();
    void failInitialization(InitializationFailureReason reason, const std::string& message);
    void redeliverLedger();
    enum class Record { None, Add, Update, Remove };
    void deliver(const std::shared_ptr<Product>& product, const std::string& transactionID, ReceiptPurchaseState state,
        std::string obfuscatedAccountId);
    // A purchase the ledger holds or saw confirmed; false when the state asked for does not follow.
    bool deliverAgain(const std::shared_ptr<Product>& product, const std::string& transactionID,
        std::optional<ReceiptPurchaseState> state);
    // Signs the receipt, records it in the ledger as asked, then delivers it.
    void deliverSigned(const std::shared_ptr<Product>& product, GooglePlayReceipt receipt, Record record);
    void processDelivery(const std::shared_ptr<Product>& product);
    void failPurchase(const std::shared_ptr<Product>& product, PurchaseFailureReason reason, const std::string& message);
    std::shared_ptr<Product> productForEvent(const std::string& id) const;
    std::shared_ptr<Product> productByStoreId(const std::string& storeId) const;
    std::string newTransactionID();
    const StoreSigningKey& signingKey();

    StoreFacts m_facts;
    StoreLedger m_ledger;
    State m_state = State::Idle;
    StoreListener* m_listener = nullptr;
    std::vector<std::shared_ptr<Product>> m_products; // catalogue order
    std::shared_ptr<Product> m_inProgress;
    std::string m_inProgressAccount; // the account id the purchase under way was started with
    PurchasePrompt m_prompt;
    std::mt19937_64 m_random;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace sdk
