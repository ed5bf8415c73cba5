#include "app/common/purchase/IAPManager.hpp"

#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/data/Codecs.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/Slot.hpp"
#include "sdk/store/AccountId.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vantrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

using engine::raise;

std::string receiptJson(const std::string& productID, const std::string& receipt)
{
    OrderedJson record = {{"store", IAPManager::kStoreGooglePlay}, {"productID", productID}, {"receipt", receipt}};
    return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

} // namespace

IAPManager& IAPManager::Instance()
{
    static const bool registered = [] {
        registerProcessReset([] { m_instance.reset(); });
        return true;
    }();
    (void)registered;

    if (auto live = m_instance.lock(); live && !live->isDestroyed())
        return *live;
    IAPManager* found = engine::Runtime::current().findFirst<IAPManager>();
    if (!found)
        found = &engine::Object::create("IAPManager").addComponent<IAPManager>();
    m_instance = std::static_pointer_cast<IAPManager>(found->shared_from_this());
    return *found;
}

void IAPManager::onCreate()
{
    m_lists.loadAndMerge();
    object().markPersistent();
}

void IAPManager::InitArdoIAP(const PaymentData& payment)
{
    if (IsInitialize())
        return;
    try {
        sdk::StoreCatalog catalog;
        for (const auto& product : payment.data) {
            catalog.addProduct(product.id, sdk::ProductType::Consumable,
                {{product.ios_market, kStoreAppleAppStore}, {product.aos_market, kStoreGooglePlay}});
        }
        sdk::store().initialize(*this, catalog);
    } catch (const std::exception&) {
        // The store stays uninitialised.
    }
}

void IAPManager::OnInitialized(sdk::StoreController& controller, sdk::ExtensionProvider& extensions)
{
    storeController = &controller;
    storeExtensionProvider = &extensions;
    isInit = true;
    isReady = true;
    std::function<void()> ready = std::exchange(OnPurchaseReady, nullptr);
    if (ready)
        ready();
}

void IAPManager::OnInitializeFailed(sdk::InitializationFailureReason error, const std::string& message)
{
    (void)error;
    (void)message;
    isInit = false;
    isReady = false;
    std::function<void()> ready = std::exchange(OnPurchaseReady, nullptr);
    if (ready)
        ready();
}

void IAPManager::OnInitializeFailed(sdk::InitializationFailureReason error)
{
    (void)error;
    throw std::logic_error("IAPManager::OnInitializeFailed without a message is not implemented");
}

void IAPManager::OnPurchaseFailed(const std::shared_ptr<sdk::Product>& product, sdk::PurchaseFailureReason failureReason)
{
    (void)product;
    (void)failureReason;
    throw std::logic_error("IAPManager::OnPurchaseFailed without a description is not implemented");
}

void IAPManager::Purchase(const std::string& productID, const std::string& ticket, const std::string& playerID)
{
    if (!IsInitialize())
        return;
    currentProduct.clear();

    std::shared_ptr<sdk::Product> product;
    try {
        product = storeController->productWithId(productID);
    } catch (const std::exception&) {
        product.reset();
    }
    if (!product || !product->availableToPurchase) {
        raise(OnATWPurchaseFailed, productID, kNotAvailable);
        return;
    }

    // An unconfirmed earlier purchase of the product keeps its own ticket: the one it was
    // handed to the page with, even where writing its binding was refused, while the store
    // still holds it.
    PurchasingDataV3 binding{ticket, ""};
    if (auto bound = m_lists.bindings().find(productID);
        bound != m_lists.bindings().end() && !bound->second.transcationID.empty())
        binding = bound->second;
    for (const auto& [transactionID, pending] : m_consumeList) {
        if (pending.product && pending.product->definitionId == productID && !pending.ticket.empty()
            && product->transactionID == transactionID) {
            binding = PurchasingDataV3{pending.ticket, transactionID};
            break;
        }
    }
    const std::string unavailable = sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::PurchasingUnavailable);
    if (!m_lists.commitBinding(productID, binding)) {
        // Without the binding on disk the store must not be asked to sell.
        raise(OnATWPurchaseFailed, productID, unavailable);
        return;
    }

    currentProduct = productID;
    try {
        storeController->initiatePurchase(product, sdk::obfuscatedAccountId(playerID));
    } catch (const std::exception&) {
        currentProduct.clear();
        raise(OnATWPurchaseFailed, productID, unavailable);
    }
}

sdk::PurchaseProcessingResult IAPManager::ProcessPurchase(const sdk::PurchaseEventArgs& e)
{
    const std::shared_ptr<sdk::Product>& product = e.purchasedProduct;
    if (!product)
        return sdk::PurchaseProcessingResult::Pending;
    const std::string productID = product->definitionId;
    const std::string transactionID = product->transactionID;
    const std::string receipt = receiptJson(productID, product->receipt);

    std::optional<sdk::GooglePlayReceipt> storeReceipt = sdk::GooglePlayReceipt::parse(product->receipt);
    if (!storeReceipt || storeReceipt->purchaseState != sdk::ReceiptPurchaseState::Purchased)
        return sdk::PurchaseProcessingResult::Pending;

    // Finished before: the server credited it and the page has done with it. The store brings
    // it back when a finish was killed before it confirmed, or replays it; it takes no binding,
    // which may be the next purchase's by now, and the store may consume it at once.
    if (m_lists.isFinished(transactionID)) {
        // A finish killed between its two writes left the binding of this very transaction:
        // it goes now, so that the next purchase of the product takes a ticket of its own.
        if (auto binding = m_lists.bindings().find(productID);
            binding != m_lists.bindings().end() && binding->second.transcationID == transactionID)
            (void)m_lists.commitBinding(productID, std::nullopt);
        return sdk::PurchaseProcessingResult::Complete;
    }
    reportIfLongUnconfirmed(productID, transactionID, storeReceipt->purchaseTime);

    std::string ticket;
    bool fromTicketList = false;
    if (auto binding = m_lists.bindings().find(productID); binding != m_lists.bindings().end()) {
        ticket = binding->second.ticket;
    } else if (auto old = m_lists.ticketList().find(transactionID); old != m_lists.ticketList().end()) {
        ticket = old->second;
        fromTicketList = true;
    }
    // A refused write leaves the binding as it was on disk; the purchase still reaches the page
    // and stays unconfirmed with the store, so it is not lost. The binding holds the ticket
    // before the older list lets it go; while that list cannot be written the entry stays, and
    // the binding comes first at every look-up.
    if (m_lists.commitBinding(productID, PurchasingDataV3{ticket, transactionID}) && fromTicketList)
        (void)m_lists.takeOverFromTicketList(transactionID);

    auto [pending, added] = m_consumeList.try_emplace(transactionID, ConsumeData{product, ticket, receipt});
    if (!added && pending->second.ticket.empty())
        pending->second.ticket = ticket;

    // A transaction delivered twice reaches the page once: a purchase started since is not
    // answered with an earlier one.
    if (added && currentProduct == productID) {
        currentProduct.clear();
        raise(OnATWPurchaseResult, ticket, receipt);
    }
    // Never Complete: the purchase stays unconfirmed until the page reports it credited.
    return sdk::PurchaseProcessingResult::Pending;
}

void IAPManager::reportIfLongUnconfirmed(const std::string& productID, const std::string& transactionID,
    long long purchaseTimeMillis)
{
    using namespace std::chrono;
    if (purchaseTimeMillis <= 0 || m_reportedLate.contains(transactionID))
        return;
    const long long now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const long long age = now - purchaseTimeMillis;
    if (age <= duration_cast<milliseconds>(kUnconfirmedAlarm).count())
        return;
    m_reportedLate.insert(transactionID);
    FirebaseManager::RecordNonFatal("purchase of " + productID + ", transaction " + transactionID
        + ", unconfirmed " + std::to_string(age / duration_cast<milliseconds>(hours(1)).count())
        + " hours after its delivery: the store refunds it three days after");
}

void IAPManager::OnPurchaseFailed(const std::shared_ptr<sdk::Product>& product,
    const sdk::PurchaseFailureDescription& failureDescription)
{
    const std::string productID = product ? product->definitionId : failureDescription.productId;
    sdk::PurchaseFailureReason reason = failureDescription.reason;
    // A purchase that may still go through keeps its binding, and so does a delivered purchase
    // that is not finished yet: the failure is of a later attempt.
    bool mayStillComplete = reason == sdk::PurchaseFailureReason::ExistingPurchasePending
        || reason == sdk::PurchaseFailureReason::DuplicateTransaction || reason == sdk::PurchaseFailureReason::Unknown;
    // A removal that cannot be written leaves the binding without a transaction, and the next
    // purchase of the product binds its own ticket to it.
    auto binding = m_lists.bindings().find(productID);
    if (!mayStillComplete && binding != m_lists.bindings().end() && binding->second.transcationID.empty())
        (void)m_lists.commitBinding(productID, std::nullopt);
    currentProduct.clear();
    raise(OnATWPurchaseFailed, productID, sdk::purchaseFailureReasonName(reason));
}

void IAPManager::reqPurchaseFinish(const std::string& transactionID)
{
    auto pending = m_consumeList.find(transactionID);
    if (pending == m_consumeList.end()) {
        raise(finishPurchaseCallback, kNoTransactionID);
        return;
    }
    std::shared_ptr<sdk::Product> product = pending->second.product;
    // Known finished first: a purchase the store delivers again, after a kill or a refused
    // write below, is consumed without the page and never takes a ticket anew. While that
    // cannot be written nothing has changed, and the purchase stays pending for another finish.
    if (!m_lists.commitFinished(transactionID)) {
        raise(finishPurchaseCallback, sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::PurchasingUnavailable));
        return;
    }
    // Then its binding, unless it holds another transaction (another purchase's). While its
    // removal cannot be written the store is not asked; the purchase is finished all the same.
    if (product) {
        auto binding = m_lists.bindings().find(product->definitionId);
        if (binding != m_lists.bindings().end() && binding->second.transcationID == transactionID
            && !m_lists.commitBinding(product->definitionId, std::nullopt)) {
            raise(finishPurchaseCallback, sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::PurchasingUnavailable));
            return;
        }
    }
    m_consumeList.erase(pending);
    // The store confirms a product's latest purchase; an earlier one of the same product is
    // left to come back, known finished, at the next start.
    if (product && storeController && product->transactionID == transactionID) {
        try {
            storeController->confirmPendingPurchase(product);
        } catch (const std::exception&) {
            // The store delivers it again after a restart.
        }
    }
    raise(finishPurchaseCallback, std::string());
}

void IAPManager::reqPendingList()
{
    OrderedJson list = OrderedJson::array();
    for (const auto& [transactionID, data] : m_consumeList) {
        // Our own receipt JSON; a record that does not read back is left out.
        Json parsed = Json::parse(data.receipt, nullptr, false);
        if (!parsed.is_object() || !parsed.value("productID", Json()).is_string()
            || !parsed.value("receipt", Json()).is_string())
            continue;
        StoreReceipt receipt;
        receipt.productID = parsed["productID"].get<std::string>();
        receipt.receipt = parsed["receipt"].get<std::string>();
        receipt.store = data.ticket;
        list.push_back(OrderedJson{{"store", receipt.store}, {"productID", receipt.productID}, {"receipt", receipt.receipt}});
    }
    if (list.empty()) {
        raise(unfinishedPurchasesCallback, std::string());
        return;
    }
    std::string text = list.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
    replaceAll(text, "store", "ticket");
    raise(unfinishedPurchasesCallback, codecs::encodeBase64(text));
}

void IAPManager::RestorePurchase()
{
    if (!IsInitialize())
        return;
    // Only the App Store restores; elsewhere there are no extensions for it and nothing happens.
    sdk::AppleExtensions* apple = storeExtensionProvider->appleExtensions();
    if (!apple)
        return;
    try {
        apple->restoreTransactions(engine::whileAlive(*this, [](IAPManager& iap, bool success, const std::string&) {
            raise(iap.OnATWRestorePurchase, success);
        }));
    } catch (const std::exception&) {
        // The page gets no answer, as where there is no App Store.
    }
}

bool IAPManager::HadPurchased(const std::string& productID)
{
    if (!IsInitialize())
        return false;
    try {
        std::shared_ptr<sdk::Product> product = storeController->productWithId(productID);
        return product && product->hasReceipt();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace vantrel
