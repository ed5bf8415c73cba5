#pragma once

#include "sdk/store/StoreProduct.hpp"

#include <functional>
#include <memory>
#include <string>

namespace sdk {

// An initialised store. Results of a purchase come through the StoreListener.
class StoreController {
public:
    virtual ~StoreController() = default;

    // Null when the catalogue has no product of that id.
    std::shared_ptr<Product> productWithId(const std::string& id);
    // Shows the store's purchase flow. Ends in ProcessPurchase or OnPurchaseFailed on a later frame.
    // obfuscatedAccountId (at most 64 characters, see obfuscatedAccountId()) names the buying
    // player; the store puts it into the purchase's signed record, so a game server can credit
    // the purchase to that player only. Empty: the purchase names no player.
    void initiatePurchase(const std::shared_ptr<Product>& product, const std::string& obfuscatedAccountId = "");
    // Confirms (consumes) the product's pending purchase. Nothing happens when none is pending.
    void confirmPendingPurchase(const std::shared_ptr<Product>& product);

protected:
    virtual std::shared_ptr<Product> productWithIdImpl(const std::string& id) = 0;
    virtual void initiatePurchaseImpl(const std::shared_ptr<Product>& product, const std::string& obfuscatedAccountId) = 0;
    virtual void confirmPendingPurchaseImpl(const std::shared_ptr<Product>& product) = 0;
};

// The App Store's own operations.
class AppleExtensions {
public:
    using RestoreCallback = std::function<void(bool success, const std::string& message)>;
    virtual ~AppleExtensions() = default;

    // Answers on a later frame; a failed restore answers false with the store's message.
    void restoreTransactions(RestoreCallback callback);

protected:
    virtual void restoreTransactionsImpl(RestoreCallback callback) = 0;
};

class ExtensionProvider {
public:
    virtual ~ExtensionProvider() = default;
    // Null unless the running store is the App Store.
    virtual AppleExtensions* appleExtensions() = 0;
};

} // namespace sdk
