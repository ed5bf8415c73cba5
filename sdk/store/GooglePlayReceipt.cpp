/*
 * Writes and reads a purchase as JSON nested in JSON. The record is dumped to text, that text sits
 * as a string beside its signature in the payload, and the payload is itself a string in the
 * receipt, so the exact characters that were signed survive the wrapping. parse() opens the layers
 * from the outside in and gives up at the first one that does not fit.
 */
#include "sdk/store/GooglePlayReceipt.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace sdk {

namespace {

// Indexed by the enumerator's value, so the order must follow ReceiptPurchaseState. The index is
// not the number in the record: Deferred is entry 3 here but is written as 4.
constexpr std::array<const char*, 4> kStateNames = {"purchased", "cancelled", "refunded", "deferred"};

// Google Play's own numbers for the states in the purchase record.
int stateCode(ReceiptPurchaseState state)
{
    switch (state) {
    case ReceiptPurchaseState::Purchased:
        return 0;
    case ReceiptPurchaseState::Cancelled:
        return 1;
    case ReceiptPurchaseState::Refunded:
        return 2;
    case ReceiptPurchaseState::Deferred:
        return 4;
    }
    return 0;
}

// The inverse of stateCode. An unlisted number such as 3 gives nullopt, and parse() then rejects
// the whole receipt.
std::optional<ReceiptPurchaseState> stateOfCode(int code)
{
    switch (code) {
    case 0:
        return ReceiptPurchaseState::Purchased;
    case 1:
        return ReceiptPurchaseState::Cancelled;
    case 2:
        return ReceiptPurchaseState::Refunded;
    case 4:
        return ReceiptPurchaseState::Deferred;
    default:
        return std::nullopt;
    }
}

} // namespace

std::string GooglePlayReceipt::purchaseJson() const
{
    // ordered_json dumps the members in the order listed here. A signer calls this once and
    // toReceiptText() calls it again, so both calls must give identical text or the signature no
    // longer matches.
    nlohmann::ordered_json record = {
        {"orderId", orderId},
        {"packageName", packageName},
        {"productId", productId},
        {"purchaseTime", purchaseTime},
        {"purchaseState", stateCode(purchaseState)},
        {"purchaseToken", purchaseToken},
    };
    if (!obfuscatedAccountId.empty())
        record["obfuscatedAccountId"] = obfuscatedAccountId;
    return record.dump();
}

std::string GooglePlayReceipt::toReceiptText() const
{
    nlohmann::ordered_json payload = {{"json", purchaseJson()}, {"signature", signature}};
    nlohmann::ordered_json receipt = {
        {"Store", "GooglePlay"},
        {"TransactionID", orderId},
        {"Payload", payload.dump()},
    };
    return receipt.dump();
}

std::optional<GooglePlayReceipt> GooglePlayReceipt::parse(const std::string& receiptText)
{
    // With exceptions off, malformed text gives a discarded value that is_object() refuses, so it
    // ends in nullopt and not in a throw.
    auto receipt = nlohmann::json::parse(receiptText, nullptr, false);
    if (!receipt.is_object() || receipt.value("Store", nlohmann::json()) != "GooglePlay")
        return std::nullopt;
    auto payloadText = receipt.find("Payload");
    if (payloadText == receipt.end() || !payloadText->is_string())
        return std::nullopt;
    auto payload = nlohmann::json::parse(payloadText->get<std::string>(), nullptr, false);
    if (!payload.is_object() || !payload.contains("json") || !payload["json"].is_string())
        return std::nullopt;
    auto record = nlohmann::json::parse(payload["json"].get<std::string>(), nullptr, false);
    if (!record.is_object())
        return std::nullopt;
    // Leaves out untouched when the member is missing or not a string. The caller decides what
    // that means: orderId and productId are required, the other texts just stay empty.
    auto text = [&record](const char* name, std::string& out) {
        auto it = record.find(name);
        if (it == record.end() || !it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    GooglePlayReceipt result;
    if (auto signature = payload.find("signature"); signature != payload.end() && signature->is_string())
        result.signature = signature->get<std::string>();
    if (!text("orderId", result.orderId) || !text("productId", result.productId))
        return std::nullopt;
    text("packageName", result.packageName);
    text("purchaseToken", result.purchaseToken);
    text("obfuscatedAccountId", result.obfuscatedAccountId);
    if (auto time = record.find("purchaseTime"); time != record.end() && time->is_number_integer())
        result.purchaseTime = time->get<long long>();
    auto state = record.find("purchaseState");
    if (state == record.end() || !state->is_number_integer())
        return std::nullopt;
    auto parsed = stateOfCode(state->get<int>());
    if (!parsed)
        return std::nullopt;
    result.purchaseState = *parsed;
    return result;
}

std::string receiptPurchaseStateName(ReceiptPurchaseState state)
{
    return kStateNames[static_cast<std::size_t>(state)];
}

// The match is exact, case included; state keeps its value when the name is unknown.
bool parseReceiptPurchaseState(const std::string& name, ReceiptPurchaseState& state)
{
    for (std::size_t i = 0; i < kStateNames.size(); ++i) {
        if (name == kStateNames[i]) {
            state = static_cast<ReceiptPurchaseState>(i);
            return true;
        }
    }
    return false;
}

} // namespace sdk
