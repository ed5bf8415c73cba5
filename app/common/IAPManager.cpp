#include "app/common/IAPManager.hpp"

#include "app/common/Environment.hpp"
#include "app/common/JsonScanner.hpp"
#include "app/common/NumberText.hpp"
#include "app/common/ProcessState.hpp"
#include "app/common/StoredJson.hpp"
#include "app/common/Util.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace vantrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A slot may be replaced by its own callback; the copy keeps the running one alive.
template<typename Slot, typename... Args>
void raise(const Slot& slot, Args&&... args)
{
    if (slot) {
        Slot running = slot;
        running(std::forward<Args>(args)...);
    }
}

// A stored record field: a text, or a whole number written by an older version; null is "".
bool readStoredText(JsonScanner& s, std::string& out)
{
    char c = s.peek();
    if (c == '"') {
        s.readString(out);
        return true;
    }
    if (c == 'n') {
        s.skipValue();
        out.clear();
        return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        s.readNumber(out);
        return out.find_first_of(".eE") == std::string::npos;
    }
    s.skipValue();
    return false;
}

struct StoredField {
    std::string_view name;
    std::string* out;
    bool* present = nullptr;
};

// A stored record: an object whose named members are texts; other members are ignored.
bool readStoredRecord(JsonScanner& s, std::initializer_list<StoredField> fields)
{
    for (const StoredField& field : fields) {
        field.out->clear();
        if (field.present)
            *field.present = false;
    }
    if (s.peek() != '{') {
        s.skipValue();
        return false;
    }
    bool ok = true;
    s.object([&](const std::string& name) {
        for (const StoredField& field : fields) {
            if (field.name == name) {
                bool isText = s.peek() == '"';
                ok = readStoredText(s, *field.out) && ok;
                if (field.present)
                    *field.present = isText;
                return;
            }
        }
        s.skipValue();
    });
    return ok;
}

enum class Stored { Absent, Read, Unreadable };

struct WrongShape {};

// Walks the members of the JSON object stored under key in their stored order; a general JSON
// tree would sort them, and costs more than the start-up may take with large lists.
// onMember(key, scanner) reads the member's value and answers false when it has the wrong
// shape. Text that is not such an object is kept aside, and the caller starts from empty.
template<typename F>
Stored readStoredObject(const std::string& key, F&& onMember)
{
    std::string text = engine::prefs().getString(key, "");
    if (text.empty())
        return Stored::Absent;
    try {
        JsonScanner s(text);
        if (s.peek() != '{')
            throw WrongShape{};
        s.object([&](const std::string& member) {
            if (!onMember(member, s))
                throw WrongShape{};
        });
        if (!s.atEnd())
            throw JsonScanner::SyntaxError{};
        return Stored::Read;
    } catch (const JsonScanner::SyntaxError&) {
    } catch (const WrongShape&) {
    }
    keepStoredTextAside(key, text);
    return Stored::Unreadable;
}

std::string receiptJson(const std::string& productID, const std::string& receipt)
{
    OrderedJson record = {{"store", IAPManager::kStoreGooglePlay}, {"productID", productID}, {"receipt", receipt}};
    return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Tickets are compared as numbers only when both are whole 32-bit numbers.
bool ticketIsSmaller(const std::string& current, const std::string& candidate)
{
    int32_t a = 0;
    int32_t b = 0;
    return parseInt32(current, a) && parseInt32(candidate, b) && a < b;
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
    try {
        loadAndMergeStoredLists();
    } catch (const std::exception&) {
        // A store that cannot be read or written leaves the lists as far as they got.
    }
    object().markPersistent();
}

// Loads the three stored lists and folds the two older ones into the per-product list. An
// index by transaction id keeps this linear in the size of the lists.
void IAPManager::loadAndMergeStoredLists()
{
    m_reqTicketDataListV3.clear();
    m_ticketList.clear();

    OrderedMap<std::string, PurchasingDataV3> bindings;
    Stored v3 = readStoredObject(Environment::KEY_PURCHASING_LIST_V3, [&](const std::string& product, JsonScanner& s) {
        PurchasingDataV3 data;
        if (!readStoredRecord(s, {{"ticket", &data.ticket}, {"transcationID", &data.transcationID}}))
            return false;
        bindings[product] = std::move(data);
        return true;
    });
    if (v3 == Stored::Read)
        m_reqTicketDataListV3 = std::move(bindings);

    // Transaction id -> the first product in map order bound to it.
    std::unordered_map<std::string, std::string> productByTransaction;
    productByTransaction.reserve(m_reqTicketDataListV3.size());
    for (const auto& [product, data] : m_reqTicketDataListV3)
        productByTransaction.try_emplace(data.transcationID, product);

    auto reindexFrom = [&](const std::string& transactionID) {
        productByTransaction.erase(transactionID);
        for (const auto& [product, data] : m_reqTicketDataListV3) {
            if (data.transcationID == transactionID) {
                productByTransaction.emplace(transactionID, product);
                return;
            }
        }
    };

    OrderedMap<std::string, std::string> tickets;
    Stored ticketList = readStoredObject(Environment::KEY_TICKET_LIST, [&](const std::string& tx, JsonScanner& s) {
        std::string ticket;
        if (!readStoredText(s, ticket))
            return false;
        tickets[tx] = std::move(ticket);
        return true;
    });
    bool ticketListPresent = ticketList == Stored::Read;
    if (ticketListPresent) {
        m_ticketList = std::move(tickets);
        for (auto it = m_ticketList.begin(); it != m_ticketList.end();) {
            auto bound = productByTransaction.find(it->first);
            if (bound == productByTransaction.end()) {
                ++it;
                continue;
            }
            PurchasingDataV3& binding = m_reqTicketDataListV3.at(bound->second);
            if (ticketIsSmaller(binding.ticket, it->second))
                binding = PurchasingDataV3{it->second, it->first};
            it = m_ticketList.erase(it);
        }
    }

    struct OldEntry {
        std::string ticket;
        PurchasingData data;
    };
    std::vector<OldEntry> oldEntries;
    readStoredObject(Environment::KEY_PURCHASING_LIST, [&](const std::string& ticket, JsonScanner& s) {
        // The product is the key of the binding it becomes, so it must be there.
        PurchasingData data;
        bool hasProduct = false;
        if (!readStoredRecord(s, {{"productID", &data.productID, &hasProduct}, {"transcationID", &data.transcationID}})
            || !hasProduct)
            return false;
        oldEntries.push_back({ticket, std::move(data)});
        return true;
    });
    for (const auto& [ticket, data] : oldEntries) {
        auto bound = productByTransaction.find(data.transcationID);
        if (bound == productByTransaction.end()) {
            // Of two old entries for one product, the later one wins.
            auto [entry, added] = m_reqTicketDataListV3.try_emplace(data.productID);
            std::string previous = added ? std::string() : entry->second.transcationID;
            entry->second = PurchasingDataV3{ticket, data.transcationID};
            if (!added && previous != data.transcationID) {
                auto old = productByTransaction.find(previous);
                if (old != productByTransaction.end() && old->second == data.productID)
                    reindexFrom(previous);
            }
            productByTransaction.try_emplace(data.transcationID, data.productID);
            continue;
        }
        PurchasingDataV3& binding = m_reqTicketDataListV3.at(bound->second);
        if (ticketIsSmaller(binding.ticket, ticket))
            binding = PurchasingDataV3{ticket, data.transcationID};
    }

    saveTicketDataListV3();
    engine::prefs().deleteKey(Environment::KEY_PURCHASING_LIST);
    if (ticketListPresent)
        saveTicketList();
    else
        engine::prefs().deleteKey(Environment::KEY_TICKET_LIST);
}

bool IAPManager::saveTicketDataListV3()
{
    std::string text = "{";
    bool first = true;
    for (const auto& [product, data] : m_reqTicketDataListV3) {
        if (!first)
            text += ',';
        first = false;
        appendJsonString(text, product);
        text += ":{\"ticket\":";
        appendJsonString(text, data.ticket);
        text += ",\"transcationID\":";
        appendJsonString(text, data.transcationID);
        text += '}';
    }
    text += '}';
    try {
        engine::prefs().setString(Environment::KEY_PURCHASING_LIST_V3, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool IAPManager::saveTicketList()
{
    std::string text = "{";
    bool first = true;
    for (const auto& [tx, ticket] : m_ticketList) {
        if (!first)
            text += ',';
        first = false;
        appendJsonString(text, tx);
        text += ':';
        appendJsonString(text, ticket);
    }
    text += '}';
    try {
        engine::prefs().setString(Environment::KEY_TICKET_LIST, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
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

void IAPManager::Purchase(const std::string& productID, const std::string& ticket)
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

    // An unconfirmed earlier purchase of the product keeps its own ticket.
    auto [binding, added] = m_reqTicketDataListV3.try_emplace(productID, PurchasingDataV3{ticket, ""});
    if (!added && binding->second.transcationID.empty())
        binding->second.ticket = ticket;
    const std::string unavailable = sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::PurchasingUnavailable);
    if (!saveTicketDataListV3()) {
        // Without the binding on disk the store must not be asked to sell.
        raise(OnATWPurchaseFailed, productID, unavailable);
        return;
    }

    currentProduct = productID;
    try {
        storeController->initiatePurchase(product);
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

    std::string ticket;
    if (auto binding = m_reqTicketDataListV3.find(productID); binding != m_reqTicketDataListV3.end()) {
        if (binding->second.transcationID != transactionID)
            binding->second.transcationID = transactionID;
        ticket = binding->second.ticket;
    } else if (auto old = m_ticketList.find(transactionID); old != m_ticketList.end()) {
        ticket = old->second;
        m_reqTicketDataListV3.try_emplace(productID, PurchasingDataV3{ticket, transactionID});
        m_ticketList.erase(old);
        saveTicketList();
    } else {
        m_reqTicketDataListV3.try_emplace(productID, PurchasingDataV3{"", transactionID});
    }
    saveTicketDataListV3();

    auto [pending, added] = m_consumeList.try_emplace(transactionID, ConsumeData{product, ticket, receipt});
    if (!added && pending->second.ticket.empty())
        pending->second.ticket = ticket;

    if (currentProduct == productID) {
        currentProduct.clear();
        raise(OnATWPurchaseResult, ticket, receipt);
    }
    // Never Complete: the purchase stays unconfirmed until the page reports it credited.
    return sdk::PurchaseProcessingResult::Pending;
}

void IAPManager::OnPurchaseFailed(const std::shared_ptr<sdk::Product>& product,
    const sdk::PurchaseFailureDescription& failureDescription)
{
    const std::string productID = product ? product->definitionId : failureDescription.productId;
    sdk::PurchaseFailureReason reason = failureDescription.reason;
    // A purchase that may still go through keeps its binding.
    bool mayStillComplete = reason == sdk::PurchaseFailureReason::ExistingPurchasePending
        || reason == sdk::PurchaseFailureReason::DuplicateTransaction || reason == sdk::PurchaseFailureReason::Unknown;
    if (!mayStillComplete && m_reqTicketDataListV3.erase(productID) > 0)
        saveTicketDataListV3();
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
    m_consumeList.erase(pending);
    // The binding goes first: killed before the store confirms, the purchase comes back
    // without a ticket, never with the ticket of a later purchase.
    if (product && m_reqTicketDataListV3.erase(product->definitionId) > 0)
        saveTicketDataListV3();
    if (product && storeController) {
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
    raise(unfinishedPurchasesCallback, Util::Base64Encoding(text));
}

void IAPManager::RestorePurchase()
{
    if (!IsInitialize())
        return;
    // Only the App Store restores; elsewhere there are no extensions for it and nothing happens.
    sdk::AppleExtensions* apple = storeExtensionProvider->appleExtensions();
    if (!apple)
        return;
    std::weak_ptr<engine::Component> self = weak_from_this();
    try {
        apple->restoreTransactions([self, this](bool success, const std::string&) {
            if (self.expired())
                return;
            raise(OnATWRestorePurchase, success);
        });
    } catch (const std::exception&) {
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
