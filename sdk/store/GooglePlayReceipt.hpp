#pragma once

#include <optional>
#include <string>

namespace sdk {

enum class ReceiptPurchaseState { Purchased, Cancelled, Refunded, Deferred };

// The store library's receipt text of a Google Play purchase: a JSON object with "Store",
// "TransactionID" and "Payload", whose payload carries the purchase's own JSON record with its
// purchase state.
struct GooglePlayReceipt {
    std::string orderId;
    std::string packageName;
    std::string productId;
    std::string purchaseToken;
    long long purchaseTime = 0; // milliseconds since 1970
    ReceiptPurchaseState purchaseState = ReceiptPurchaseState::Purchased;
    // The player's account id the app gave when it started the purchase (obfuscatedAccountId);
    // empty when it gave none, and then the record leaves the member out.
    std::string obfuscatedAccountId;
    // Base64 of the store's signature over purchaseJson(); empty when unsigned.
    std::string signature;

    // The purchase's own JSON record, the text the store signs ("json" of the payload).
    std::string purchaseJson() const;
    std::string toReceiptText() const;
    // Nullopt when the text is not a Google Play receipt of this form.
    static std::optional<GooglePlayReceipt> parse(const std::string& receiptText);
};

std::string receiptPurchaseStateName(ReceiptPurchaseState state);
// "purchased", "cancelled", "refunded", "deferred"; false otherwise.
bool parseReceiptPurchaseState(const std::string& name, ReceiptPurchaseState& state);

} // namespace sdk
