/*
 * Puts a reporting step in front of the store: the public calls hand their arguments to reportCall
 * and then, where there is something to act on, go on to the Impl method that does the work.
 * Failure reasons are turned into text and back through tables indexed by the enum's number. One
 * process-wide pointer owns the store; setStore() has to fill it before store() is used, while
 * storeOrNull() may be asked at any time.
 */
#include "sdk/store/StoreSdk.hpp"

#include "sdk/Sandbox.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kSdkName = "store";

// A local static, so the pointer is ready at the first call, even one made while other statics are
// still being initialised.
std::unique_ptr<StoreSdk>& installed()
{
    static std::unique_ptr<StoreSdk> sdk;
    return sdk;
}

// In both tables the position is the enum's number, so their order must follow the enums: purchase
// reason 4 reads as "UserCancelled".
constexpr std::array<const char*, 3> kInitFailureNames = {"PurchasingUnavailable", "NoProductsAvailable", "AppNotKnown"};
constexpr std::array<const char*, 8> kPurchaseFailureNames = {"PurchasingUnavailable", "ExistingPurchasePending",
    "ProductUnavailable", "SignatureInvalid", "UserCancelled", "PaymentDeclined", "DuplicateTransaction", "Unknown"};

nlohmann::json productArgs(const std::shared_ptr<Product>& product)
{
    // A missing product is still reported, as null, so the record shows that the call was made.
    if (!product)
        return {{"product", nullptr}};
    return {{"product", product->definitionId}, {"store_id", product->storeSpecificId}};
}

} // namespace

std::string initializationFailureReasonName(InitializationFailureReason reason)
{
    auto index = static_cast<std::size_t>(reason);
    return index < kInitFailureNames.size() ? kInitFailureNames[index] : std::to_string(index);
}

// Takes names only, no digits: "7", as written for an unnamed reason 7, gives false and leaves
// reason untouched.
bool parseInitializationFailureReason(const std::string& name, InitializationFailureReason& reason)
{
    for (std::size_t i = 0; i < kInitFailureNames.size(); ++i) {
        if (name == kInitFailureNames[i]) {
            reason = static_cast<InitializationFailureReason>(i);
            return true;
        }
    }
    return false;
}

std::string purchaseFailureReasonName(PurchaseFailureReason reason)
{
    int number = static_cast<int>(reason);
    // A number without a name is written as digits, 12 as "12", and parsePurchaseFailureReason()
    // reads it back as 12.
    if (number >= 0 && static_cast<std::size_t>(number) < kPurchaseFailureNames.size())
        return kPurchaseFailureNames[static_cast<std::size_t>(number)];
    return std::to_string(number);
}

bool parsePurchaseFailureReason(const std::string& text, PurchaseFailureReason& reason)
{
    for (std::size_t i = 0; i < kPurchaseFailureNames.size(); ++i) {
        if (text == kPurchaseFailureNames[i]) {
            reason = static_cast<PurchaseFailureReason>(i);
            return true;
        }
    }
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The digits must fill the whole text: "12" gives 12, while "12x", "-1" and a number too large
    // for int are refused and leave reason as it was.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0)
        return false;
    reason = static_cast<PurchaseFailureReason>(number);
    return true;
}

void StoreSdk::initialize(StoreListener& listener, const StoreCatalog& catalog)
{
    nlohmann::json products = nlohmann::json::array();
    for (const auto& item : catalog.items()) {
        nlohmann::json ids = nlohmann::json::object();
        // When an item lists the same store twice, the later id replaces the earlier one in the
        // report; the catalogue itself is passed on unchanged.
        for (const auto& storeId : item.storeIds)
            ids[storeId.store] = storeId.id;
        products.push_back({{"id", item.id}, {"ids", ids}});
    }
    reportCall(kSdkName, "initialize", {{"products", products}});
    initializeImpl(listener, catalog);
}

std::shared_ptr<Product> StoreController::productWithId(const std::string& id)
{
    return productWithIdImpl(id);
}

void StoreController::initiatePurchase(const std::shared_ptr<Product>& product, const std::string& obfuscatedAccountId)
{
    nlohmann::json args = productArgs(product);
    args["account"] = obfuscatedAccountId;
    reportCall(kSdkName, "initiatePurchase", args);
    // A null product ends here, after the report; the implementation is handed real products only.
    if (product)
        initiatePurchaseImpl(product, obfuscatedAccountId);
}

void StoreController::confirmPendingPurchase(const std::shared_ptr<Product>& product)
{
    nlohmann::json args = productArgs(product);
    if (product)
        args["tx"] = product->transactionID;
    reportCall(kSdkName, "confirmPendingPurchase", args);
    if (product)
        confirmPendingPurchaseImpl(product);
}

void AppleExtensions::restoreTransactions(RestoreCallback callback)
{
    reportCall(kSdkName, "restoreTransactions");
    restoreTransactionsImpl(std::move(callback));
}

StoreSdk& store()
{
    if (!installed())
        throw std::logic_error("no store purchasing library installed");
    return *installed();
}

StoreSdk* storeOrNull()
{
    return installed().get();
}

void setStore(std::unique_ptr<StoreSdk> sdk)
{
    // Destroys the store installed before, so a reference from store() must not be kept across
    // this call. A null pointer leaves none installed.
    installed() = std::move(sdk);
}

} // namespace sdk
