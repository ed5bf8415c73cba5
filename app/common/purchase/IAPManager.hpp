#pragma once

#include "app/common/data/OrderedMap.hpp"
#include "app/common/data/StaticDataTypes.hpp"
#include "app/common/purchase/PurchaseLists.hpp"

#include "engine/Component.hpp"
#include "sdk/store/StoreSdk.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace vantrel {

// What the page receives for a delivered purchase: {"store", "productID", "receipt"}.
struct StoreReceipt {
    std::string store;
    std::string productID;
    std::string receipt;
};

// A delivered purchase that is not confirmed yet; memory only.
struct ConsumeData {
    std::shared_ptr<sdk::Product> product;
    std::string ticket;
    std::string receipt; // the StoreReceipt JSON text
};

// The purchase service. It binds each store purchase to the ticket of the game's server,
// keeps that binding in the PrefStore, and leaves the purchase unconfirmed until the page
// says the server has credited it. Every change of a binding is written before the store is
// asked to act, so a killed process never leaves a purchase bound to the wrong ticket.
class IAPManager : public engine::Component, public sdk::StoreListener {
public:
    // The live manager; when there is none, a new object "IAPManager" carrying one. The
    // manager makes its object persistent itself, when it is created.
    static IAPManager& Instance();

    // --- Store state.
    sdk::StoreController* storeController = nullptr;
    sdk::ExtensionProvider* storeExtensionProvider = nullptr;
    bool IsInitialize() const { return storeController && storeExtensionProvider; }
    bool isInit = false;
    bool isReady = false;
    // One-shot: raised once when a store initialisation ends, either way, then cleared.
    std::function<void()> OnPurchaseReady;

    std::string currentProduct;
    OrderedMap<std::string, ConsumeData> m_consumeList; // transaction id -> purchase

    // The stored bindings and the older ticket list.
    PurchaseLists& lists() { return m_lists; }
    const PurchaseLists& lists() const { return m_lists; }

    // --- Result slots; the game scene fills them.
    std::function<void(const std::string& ticket, const std::string& receipt)> OnATWPurchaseResult;
    std::function<void(const std::string& productID, const std::string& reason)> OnATWPurchaseFailed;
    std::function<void(bool result)> OnATWRestorePurchase;
    std::function<void(const std::string& result)> unfinishedPurchasesCallback;
    std::function<void(const std::string& result)> finishPurchaseCallback;

    // --- Operations.
    void InitArdoIAP(const PaymentData& payment);
    // playerID: the uid the game page and its server know the buyer by. The store is given
    // its hash (obfuscatedAccountId) and puts it into the purchase's signed record, so the
    // server credits the purchase to that player only.
    void Purchase(const std::string& productID, const std::string& ticket, const std::string& playerID);
    void reqPurchaseFinish(const std::string& transactionID);
    void reqPendingList();
    void RestorePurchase();
    bool HadPurchased(const std::string& productID);

    // --- The store's listener.
    void OnInitialized(sdk::StoreController& controller, sdk::ExtensionProvider& extensions) override;
    void OnInitializeFailed(sdk::InitializationFailureReason error, const std::string& message) override;
    sdk::PurchaseProcessingResult ProcessPurchase(const sdk::PurchaseEventArgs& e) override;
    void OnPurchaseFailed(const std::shared_ptr<sdk::Product>& product,
        const sdk::PurchaseFailureDescription& failureDescription) override;
    // The older forms are not supported: they throw std::logic_error.
    void OnInitializeFailed(sdk::InitializationFailureReason error) override;
    void OnPurchaseFailed(const std::shared_ptr<sdk::Product>& product, sdk::PurchaseFailureReason failureReason) override;

    static inline const std::string kStoreGooglePlay = "GooglePlay";
    static inline const std::string kStoreAppleAppStore = "AppleAppStore";
    static inline const std::string kNotAvailable = "not available for purchase";
    static inline const std::string kNoTransactionID = "no transactionID";
    // A purchase the store still holds unconfirmed this long after its delivery is recorded as
    // a non-fatal error, once a process: the store refunds it at three days.
    static constexpr std::chrono::hours kUnconfirmedAlarm{48};

protected:
    // The start-up merge of the stored lists, then the object becomes persistent.
    void onCreate() override;

private:
    void reportIfLongUnconfirmed(const std::string& productID, const std::string& transactionID,
        long long purchaseTimeMillis);

    PurchaseLists m_lists;
    std::set<std::string> m_reportedLate; // transactions recorded as long unconfirmed

    static inline std::weak_ptr<IAPManager> m_instance;
};

} // namespace vantrel
