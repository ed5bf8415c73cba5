#pragma once

#include "sdk/store/StoreProduct.hpp"

#include <memory>
#include <string>

namespace sdk {

class StoreController;
class ExtensionProvider;

enum class InitializationFailureReason {
    PurchasingUnavailable,
    NoProductsAvailable,
    AppNotKnown,
};
std::string initializationFailureReasonName(InitializationFailureReason reason);
bool parseInitializationFailureReason(const std::string& name, InitializationFailureReason& reason);

// The store's reasons by number. A store may send numbers beyond the named ones.
enum class PurchaseFailureReason : int {
    PurchasingUnavailable = 0,
    ExistingPurchasePending = 1,
    ProductUnavailable = 2,
    SignatureInvalid = 3,
    UserCancelled = 4,
    PaymentDeclined = 5,
    DuplicateTransaction = 6,
    Unknown = 7,
};
// The member name, or the decimal number for a reason without a name.
std::string purchaseFailureReasonName(PurchaseFailureReason reason);
// A member name in exact case or a decimal number; false otherwise.
bool parsePurchaseFailureReason(const std::string& text, PurchaseFailureReason& reason);

struct PurchaseFailureDescription {
    std::string productId;
    PurchaseFailureReason reason = PurchaseFailureReason::Unknown;
    std::string message;
};

struct PurchaseEventArgs {
    std::shared_ptr<Product> purchasedProduct;
};

// Complete: the store may consume the purchase now. Pending: it stays unconfirmed until
// StoreController::confirmPendingPurchase, and is delivered again after a restart.
enum class PurchaseProcessingResult { Complete, Pending };

// What the store calls back, always on the main thread and never inside a call into the store.
class StoreListener {
public:
    virtual ~StoreListener() = default;

    // The controller and extensions live as long as the store object.
    virtual void OnInitialized(StoreController& controller, ExtensionProvider& extensions) = 0;
    virtual void OnInitializeFailed(InitializationFailureReason error, const std::string& message) = 0;
    virtual PurchaseProcessingResult ProcessPurchase(const PurchaseEventArgs& e) = 0;
    virtual void OnPurchaseFailed(const std::shared_ptr<Product>& product,
        const PurchaseFailureDescription& failureDescription) = 0;

    // Older forms without the message or description; current stores never call them.
    virtual void OnInitializeFailed(InitializationFailureReason error) = 0;
    virtual void OnPurchaseFailed(const std::shared_ptr<Product>& product, PurchaseFailureReason failureReason) = 0;
};

} // namespace sdk
