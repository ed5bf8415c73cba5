#include "app/common/IAPManager.hpp"

#include "app/common/Environment.hpp"
#include "app/common/JsonScanner.hpp"
#include "app/common/NumberText.hpp"
#include "app/common/ProcessState.hpp"
#include "app/common/StoredJson.hpp"
#include "app/common/Util.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/Slot.hpp"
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

using engine::raise;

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
        // Either way the text is reported as unreadable below.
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
// index by transaction id keeps this linear in the size of the lists. The old purchasing list
// is folded in before the ticket list, so that a ticket list entry also meets the bindings the
// old list adds: the larger ticket wins whichever list holds it, and a second start on the
// merged lists changes nothing.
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

    OrderedMap<std::string, std::string> tickets;
    Stored ticketList = readStoredObject(Environment::KEY_TICKET_LIST, [&](const std::string& tx, JsonScanner& s) {
        std::string ticket;
        if (!readStoredText(s, ticket))
            return false;
        tickets[tx] = std::move(ticket);
        return true;
    });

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

    // Transaction id -> the first product in map order bound to it. An empty id is no
    // transaction, so it matches nothing.
    std::unordered_map<std::string, std::string> productByTransaction;
    productByTransaction.reserve(m_reqTicketDataListV3.size() + oldEntries.size());
    for (const auto& [product, data] : m_reqTicketDataListV3)
        if (!data.transcationID.empty())
            productByTransaction.try_emplace(data.transcationID, product);
    auto boundTo = [&](const std::string& transactionID) -> PurchasingDataV3* {
        if (transactionID.empty())
            return nullptr;
        auto bound = productByTransaction.find(transactionID);
        return bound == productByTransaction.end() ? nullptr : &m_reqTicketDataListV3.at(bound->second);
    };

    for (const auto& [ticket, data] : oldEntries) {
        if (PurchasingDataV3* binding = boundTo(data.transcationID)) {
            if (ticketIsSmaller(binding->ticket, ticket))
                binding->ticket = ticket;
            continue;
        }
        // An old entry never takes the place of a binding that holds a delivered purchase, and
        // one that holds no purchase either is no better than the binding there is.
        auto [entry, added] = m_reqTicketDataListV3.try_emplace(data.productID);
        if (!added && (!entry->second.transcationID.empty() || data.transcationID.empty()))
            continue;
        entry->second = PurchasingDataV3{ticket, data.transcationID};
        if (!data.transcationID.empty())
            productByTransaction.try_emplace(data.transcationID, data.productID);
    }

    if (ticketList == Stored::Read) {
        m_ticketList = std::move(tickets);
        for (auto it = m_ticketList.begin(); it != m_ticketList.end();) {
            PurchasingDataV3* binding = boundTo(it->first);
            if (!binding) {
                ++it;
                continue;
            }
            if (ticketIsSmaller(binding->ticket, it->second))
                binding->ticket = it->second;
            it = m_ticketList.erase(it);
        }
    }

    // The older lists go only once the merged list is on disk; until a write of it succeeds
    // they still hold what the merge took from them.
    m_olderLists = ticketList == Stored::Read ? OlderLists::KeepTicketList : OlderLists::DeleteTicketList;
    saveTicketDataListV3();
}

std::string IAPManager::bindingsText(const std::string* changed, const PurchasingDataV3* binding) const
{
    std::string text = "{";
    auto append = [&](const std::string& product, const PurchasingDataV3& data) {
        if (text.size() > 1)
            text += ',';
        appendJsonString(text, product);
        text += ":{\"ticket\":";
        appendJsonString(text, data.ticket);
        text += ",\"transcationID\":";
        appendJsonString(text, data.transcationID);
        text += '}';
    };
    bool seen = false;
    for (const auto& [product, data] : m_reqTicketDataListV3) {
        if (changed && product == *changed) {
            seen = true;
            if (binding)
                append(product, *binding);
        } else {
            append(product, data);
        }
    }
    if (changed && !seen && binding)
        append(*changed, *binding);
    text += '}';
    return text;
}

bool IAPManager::writeBindings(const std::string& text)
{
    try {
        engine::prefs().setString(Environment::KEY_PURCHASING_LIST_V3, text);
    } catch (const std::exception&) {
        return false;
    }
    if (m_olderLists != OlderLists::Cleared)
        clearOlderLists();
    return true;
}

bool IAPManager::saveTicketDataListV3()
{
    return writeBindings(bindingsText(nullptr, nullptr));
}

bool IAPManager::commitBinding(const std::string& productID, const std::optional<PurchasingDataV3>& binding)
{
    if (!writeBindings(bindingsText(&productID, binding ? &*binding : nullptr)))
        return false;
    if (binding)
        m_reqTicketDataListV3[productID] = *binding;
    else
        m_reqTicketDataListV3.erase(productID);
    return true;
}

void IAPManager::clearOlderLists()
{
    try {
        engine::prefs().deleteKey(Environment::KEY_PURCHASING_LIST);
        if (m_olderLists == OlderLists::KeepTicketList)
            engine::prefs().setString(Environment::KEY_TICKET_LIST, ticketListText(nullptr));
        else
            engine::prefs().deleteKey(Environment::KEY_TICKET_LIST);
        m_olderLists = OlderLists::Cleared;
    } catch (const std::exception&) {
        // Tried again after the next binding write; the merge gives the same lists again.
    }
}

std::string IAPManager::ticketListText(const std::string* without) const
{
    std::string text = "{";
    for (const auto& [tx, ticket] : m_ticketList) {
        if (without && tx == *without)
            continue;
        if (text.size() > 1)
            text += ',';
        appendJsonString(text, tx);
        text += ':';
        appendJsonString(text, ticket);
    }
    text += '}';
    return text;
}

void IAPManager::takeOverFromTicketList(const std::string& transactionID)
{
    try {
        engine::prefs().setString(Environment::KEY_TICKET_LIST, ticketListText(&transactionID));
        m_ticketList.erase(transactionID);
    } catch (const std::exception&) {
        // The entry stays; the binding that now holds its ticket comes first at every look-up.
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
    PurchasingDataV3 binding{ticket, ""};
    if (auto bound = m_reqTicketDataListV3.find(productID);
        bound != m_reqTicketDataListV3.end() && !bound->second.transcationID.empty())
        binding = bound->second;
    const std::string unavailable = sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::PurchasingUnavailable);
    if (!commitBinding(productID, binding)) {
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

    // A refused write leaves the binding as it was on disk; the purchase still reaches the page
    // and stays unconfirmed with the store, so it is not lost.
    std::string ticket;
    if (auto binding = m_reqTicketDataListV3.find(productID); binding != m_reqTicketDataListV3.end()) {
        ticket = binding->second.ticket;
        commitBinding(productID, PurchasingDataV3{ticket, transactionID});
    } else if (auto old = m_ticketList.find(transactionID); old != m_ticketList.end()) {
        ticket = old->second;
        // The binding holds the ticket before the older list lets it go.
        if (commitBinding(productID, PurchasingDataV3{ticket, transactionID}))
            takeOverFromTicketList(transactionID);
    } else {
        commitBinding(productID, PurchasingDataV3{"", transactionID});
    }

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
    // A purchase that may still go through keeps its binding, and so does a delivered purchase
    // that is not finished yet: the failure is of a later attempt.
    bool mayStillComplete = reason == sdk::PurchaseFailureReason::ExistingPurchasePending
        || reason == sdk::PurchaseFailureReason::DuplicateTransaction || reason == sdk::PurchaseFailureReason::Unknown;
    auto binding = m_reqTicketDataListV3.find(productID);
    if (!mayStillComplete && binding != m_reqTicketDataListV3.end() && binding->second.transcationID.empty())
        commitBinding(productID, std::nullopt);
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
    // The binding goes first: killed before the store confirms, the purchase comes back
    // without a ticket, never with the ticket of a later purchase. A binding that holds
    // another transaction belongs to another purchase and stays. While its removal cannot be
    // written the store is not asked, and the purchase stays pending for another finish.
    if (product) {
        auto binding = m_reqTicketDataListV3.find(product->definitionId);
        if (binding != m_reqTicketDataListV3.end() && binding->second.transcationID == transactionID
            && !commitBinding(product->definitionId, std::nullopt)) {
            raise(finishPurchaseCallback, sdk::purchaseFailureReasonName(sdk::PurchaseFailureReason::PurchasingUnavailable));
            return;
        }
    }
    m_consumeList.erase(pending);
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
