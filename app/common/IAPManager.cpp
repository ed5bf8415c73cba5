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
#include "sdk/store/AccountId.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vantrel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

using engine::raise;

struct StoredField {
    std::string_view name;
    std::string_view* out;
    bool* present = nullptr;
};

enum class Stored { Absent, Read, Unreadable };

struct WrongShape {};

// The text of one stored list, kept for the whole merge so that what is read from it can be
// views into it: no string per field. A text that its JSON escapes change is decoded into a
// copy kept here instead.
class StoredList {
public:
    explicit StoredList(const std::string& key)
        : m_key(key)
        , m_text(engine::prefs().getString(key, ""))
        , m_scanner(m_text)
    {
    }
    StoredList(const StoredList&) = delete;
    StoredList& operator=(const StoredList&) = delete;

    std::size_t size() const { return m_text.size(); }

    // Walks the members of the stored JSON object in their stored order; a general JSON tree
    // would sort them, and costs more than the start-up may take with large lists.
    // onMember(key) reads the member's value and answers false when it has the wrong shape.
    // Text that is not such an object is kept aside, and the caller starts from empty.
    template<typename F>
    Stored readObject(F&& onMember)
    {
        if (m_text.empty())
            return Stored::Absent;
        try {
            if (m_scanner.peek() != '{')
                throw WrongShape{};
            m_scanner.object([&](const std::string& member) {
                if (!onMember(keyView(member)))
                    throw WrongShape{};
            });
            if (!m_scanner.atEnd())
                throw JsonScanner::SyntaxError{};
            return Stored::Read;
        } catch (const JsonScanner::SyntaxError&) {
        } catch (const WrongShape&) {
            // Either way the text is reported as unreadable below.
        }
        keepStoredTextAside(m_key, m_text);
        return Stored::Unreadable;
    }

    // A record field: a text, or a whole number written by an older version; null is "".
    bool readText(std::string_view& out)
    {
        char c = m_scanner.peek();
        if (c == '"') {
            m_scanner.readString(m_scratch);
            out = keep(m_scratch, m_scanner.offset() - 1);
            return true;
        }
        if (c == 'n') {
            m_scanner.skipValue();
            out = {};
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            m_scanner.readNumber(m_scratch);
            out = keep(m_scratch, m_scanner.offset());
            return out.find_first_of(".eE") == std::string_view::npos;
        }
        m_scanner.skipValue();
        return false;
    }

    // A record: an object whose named members are texts; other members are ignored.
    bool readRecord(std::initializer_list<StoredField> fields)
    {
        for (const StoredField& field : fields) {
            *field.out = {};
            if (field.present)
                *field.present = false;
        }
        if (m_scanner.peek() != '{') {
            m_scanner.skipValue();
            return false;
        }
        bool ok = true;
        m_scanner.object([&](const std::string& name) {
            for (const StoredField& field : fields) {
                if (field.name == name) {
                    bool isText = m_scanner.peek() == '"';
                    ok = readText(*field.out) && ok;
                    if (field.present)
                        *field.present = isText;
                    return;
                }
            }
            m_scanner.skipValue();
        });
        return ok;
    }

private:
    // decoded, read from text that ends at end: those bytes of the stored text when they are
    // the same, else a kept copy.
    std::string_view keep(const std::string& decoded, std::size_t end)
    {
        std::string_view text = m_text;
        if (end <= text.size() && end >= decoded.size()) {
            std::string_view raw = text.substr(end - decoded.size(), decoded.size());
            if (raw == decoded)
                return raw;
        }
        return m_decoded.emplace_back(decoded);
    }
    // The member name just read; the scanner stands after its colon.
    std::string_view keyView(const std::string& name)
    {
        auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        std::size_t end = m_scanner.offset() - 1;
        while (end > 0 && isSpace(m_text[end - 1]))
            --end;
        // end is now at the closing quote.
        return keep(name, end > 0 ? end - 1 : 0);
    }

    const std::string& m_key;
    std::string m_text;
    JsonScanner m_scanner;
    std::deque<std::string> m_decoded; // never moves its strings, so views of them stay valid
    std::string m_scratch;
};

// Text views to numbers in one open-addressed table: no node per entry, and a table reserved
// for its entries is never rehashed. The keys are not stored: keyOf(value) gives the key a
// value was added under, and must go on giving it.
template<typename KeyOf>
class ViewIndex {
public:
    ViewIndex(std::size_t expected, KeyOf keyOf)
        : m_keyOf(keyOf)
    {
        rehash(expected);
    }

    // The value under key; when there is none, value is added under it (the bool says so).
    std::pair<uint32_t, bool> tryEmplace(std::string_view key, uint32_t value)
    {
        if (2 * (m_size + 1) > m_slots.size())
            rehash(m_size + 1);
        const uint32_t hash = hashOf(key);
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.value == kEmpty) {
                slot = {hash, value};
                ++m_size;
                return {value, true};
            }
            if (slot.hash == hash && m_keyOf(slot.value) == key)
                return {slot.value, false};
        }
    }

    std::optional<uint32_t> find(std::string_view key) const
    {
        const uint32_t hash = hashOf(key);
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.value == kEmpty)
                return std::nullopt;
            if (slot.hash == hash && m_keyOf(slot.value) == key)
                return slot.value;
        }
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint32_t hash = 0;
        uint32_t value = kEmpty;
    };
    static uint32_t hashOf(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>{}(key)); }

    // At most half full, so that probe runs stay short.
    void rehash(std::size_t count)
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * count)), Slot{});
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.value == kEmpty)
                continue;
            std::size_t i = slot.hash & m_mask;
            while (m_slots[i].value != kEmpty)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    KeyOf m_keyOf;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

constexpr uint32_t kNoRow = UINT32_MAX;

// The stored form of one binding.
void appendBinding(std::string& text, std::string_view product, std::string_view ticket, std::string_view transcationID)
{
    if (text.size() > 1)
        text += ',';
    appendJsonString(text, product);
    text += ":{\"ticket\":";
    appendJsonString(text, ticket);
    text += ",\"transcationID\":";
    appendJsonString(text, transcationID);
    text += '}';
}
// Its size when nothing in it needs escaping.
std::size_t bindingSize(std::string_view product, std::string_view ticket, std::string_view transcationID)
{
    return product.size() + ticket.size() + transcationID.size() + sizeof(R"(,"":{"ticket":"","transcationID":""})") - 1;
}

std::string receiptJson(const std::string& productID, const std::string& receipt)
{
    OrderedJson record = {{"store", IAPManager::kStoreGooglePlay}, {"productID", productID}, {"receipt", receipt}};
    return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Tickets are compared as numbers only when both are whole 32-bit numbers.
bool ticketIsSmaller(std::string_view current, std::string_view candidate)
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

// Loads the three stored lists and folds the two older ones into the per-product list. Flat
// tables of views into the stored texts, indexed by product and by transaction id, keep this
// linear in the size of the lists; the maps are filled once, from the result. The old
// purchasing list is folded in before the ticket list, so that a ticket list entry also meets
// the bindings the old list adds: the larger ticket wins whichever list holds it, and a
// second start on the merged lists changes nothing.
void IAPManager::loadAndMergeStoredLists()
{
    m_reqTicketDataListV3.clear();
    m_ticketList.clear();

    struct Binding {
        std::string_view product;
        std::string_view ticket;
        std::string_view transcationID;
        uint32_t ticketRow = kNoRow; // the ticket list's entry for the transaction, if it has one
    };
    StoredList v3List(Environment::KEY_PURCHASING_LIST_V3);
    std::vector<Binding> bindings; // as stored until the merge below
    Stored v3 = v3List.readObject([&](std::string_view product) {
        Binding row{product};
        if (!v3List.readRecord({{"ticket", &row.ticket}, {"transcationID", &row.transcationID}}))
            return false;
        bindings.push_back(row);
        return true;
    });
    if (v3 != Stored::Read)
        bindings.clear();

    struct TicketRow {
        std::string_view transactionID;
        std::string_view ticket;
    };
    struct OldEntry {
        std::string_view ticket;
        std::string_view productID;
        std::string_view transcationID;
    };
    std::optional<StoredList> ticketText;
    std::optional<StoredList> oldText;
    std::vector<TicketRow> ticketRows;
    std::vector<OldEntry> oldEntries;
    Stored ticketList = Stored::Absent;
    std::string key; // one buffer for the maps' keys
    try {
        ticketText.emplace(Environment::KEY_TICKET_LIST);
        ticketList = ticketText->readObject([&](std::string_view tx) {
            std::string_view ticket;
            if (!ticketText->readText(ticket))
                return false;
            ticketRows.push_back({tx, ticket});
            return true;
        });

        // Entries read before a wrong one are still folded in.
        oldText.emplace(Environment::KEY_PURCHASING_LIST);
        oldText->readObject([&](std::string_view ticket) {
            // The product is the key of the binding it becomes, so it must be there.
            OldEntry entry{ticket};
            bool hasProduct = false;
            if (!oldText->readRecord({{"productID", &entry.productID, &hasProduct}, {"transcationID", &entry.transcationID}})
                || !hasProduct)
                return false;
            oldEntries.push_back(entry);
            return true;
        });
    } catch (...) {
        // The bindings as far as they got: the per-product list as stored.
        for (const Binding& row : bindings) {
            key.assign(row.product);
            m_reqTicketDataListV3[key] = PurchasingDataV3{std::string(row.ticket), std::string(row.transcationID)};
        }
        throw;
    }

    // Product -> binding; a product stored twice keeps its first place and its last value.
    const std::size_t most = bindings.size() + oldEntries.size();
    ViewIndex byProduct(most, [&bindings](uint32_t i) { return bindings[i].product; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        auto [at, added] = byProduct.tryEmplace(bindings[i].product, uint32_t(kept));
        if (added)
            bindings[kept++] = bindings[i];
        else
            bindings[at] = bindings[i];
    }
    bindings.resize(kept);

    // Transaction id -> the first binding in map order that holds it. An empty id is no
    // transaction, so it matches nothing.
    ViewIndex byTransaction(most, [&bindings](uint32_t i) { return bindings[i].transcationID; });
    for (std::size_t i = 0; i < bindings.size(); ++i)
        if (!bindings[i].transcationID.empty())
            byTransaction.tryEmplace(bindings[i].transcationID, uint32_t(i));
    auto boundTo = [&](std::string_view transactionID) -> Binding* {
        if (transactionID.empty())
            return nullptr;
        std::optional<uint32_t> at = byTransaction.find(transactionID);
        return at ? &bindings[*at] : nullptr;
    };

    for (const OldEntry& old : oldEntries) {
        if (Binding* binding = boundTo(old.transcationID)) {
            if (ticketIsSmaller(binding->ticket, old.ticket))
                binding->ticket = old.ticket;
            continue;
        }
        // An old entry never takes the place of a binding that holds a delivered purchase, and
        // one that holds no purchase either is no better than the binding there is.
        auto [at, added] = byProduct.tryEmplace(old.productID, uint32_t(bindings.size()));
        if (added)
            bindings.push_back(Binding{old.productID});
        Binding& entry = bindings[at];
        if (!added && (!entry.transcationID.empty() || old.transcationID.empty()))
            continue;
        entry.ticket = old.ticket;
        entry.transcationID = old.transcationID;
        if (!old.transcationID.empty())
            byTransaction.tryEmplace(old.transcationID, at);
    }

    // A transaction is bound or not whatever its ticket, so an entry stored twice is decided
    // once, by its last ticket.
    std::size_t ticketListSize = 0;
    if (ticketList == Stored::Read) {
        m_ticketList.reserve(ticketRows.size());
        for (std::size_t i = 0; i < ticketRows.size(); ++i) {
            const TicketRow& row = ticketRows[i];
            if (Binding* binding = boundTo(row.transactionID)) {
                binding->ticketRow = uint32_t(i);
            } else {
                key.assign(row.transactionID);
                m_ticketList[key] = std::string(row.ticket);
            }
        }
        for (Binding& binding : bindings)
            if (binding.ticketRow != kNoRow && ticketIsSmaller(binding.ticket, ticketRows[binding.ticketRow].ticket))
                binding.ticket = ticketRows[binding.ticketRow].ticket;
        ticketListSize = ticketText->size();
    }
    m_ticketListTextSize = ticketListSize;

    std::size_t textSize = 2;
    for (const Binding& binding : bindings)
        textSize += bindingSize(binding.product, binding.ticket, binding.transcationID);
    std::string text;
    text.reserve(textSize);
    text += '{';
    m_reqTicketDataListV3.reserve(bindings.size());
    for (const Binding& binding : bindings) {
        key.assign(binding.product);
        m_reqTicketDataListV3.try_emplace(key, PurchasingDataV3{std::string(binding.ticket), std::string(binding.transcationID)});
        appendBinding(text, binding.product, binding.ticket, binding.transcationID);
    }
    text += '}';

    // The older lists go only once the merged list is on disk; until a write of it succeeds
    // they still hold what the merge took from them.
    m_olderLists = ticketList == Stored::Read ? OlderLists::KeepTicketList : OlderLists::DeleteTicketList;
    writeBindings(text);
}

std::string IAPManager::bindingsText(const std::string* changed, const PurchasingDataV3* binding) const
{
    std::string text;
    text.reserve(m_bindingsTextSize + (changed && binding ? bindingSize(*changed, binding->ticket, binding->transcationID) : 0));
    text += '{';
    bool seen = false;
    for (const auto& [product, data] : m_reqTicketDataListV3) {
        if (changed && product == *changed) {
            seen = true;
            if (binding)
                appendBinding(text, product, binding->ticket, binding->transcationID);
        } else {
            appendBinding(text, product, data.ticket, data.transcationID);
        }
    }
    if (changed && !seen && binding)
        appendBinding(text, *changed, binding->ticket, binding->transcationID);
    text += '}';
    return text;
}

bool IAPManager::writeBindings(const std::string& text)
{
    m_bindingsTextSize = text.size();
    try {
        engine::prefs().setString(Environment::KEY_PURCHASING_LIST_V3, text);
    } catch (const std::exception&) {
        return false;
    }
    if (m_olderLists != OlderLists::Cleared)
        clearOlderLists();
    return true;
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
        if (m_olderLists == OlderLists::KeepTicketList) {
            const std::string text = ticketListText(nullptr);
            engine::prefs().setString(Environment::KEY_TICKET_LIST, text);
            m_ticketListTextSize = text.size();
        } else
            engine::prefs().deleteKey(Environment::KEY_TICKET_LIST);
        m_olderLists = OlderLists::Cleared;
    } catch (const std::exception&) {
        // Tried again after the next binding write; the merge gives the same lists again.
    }
}

std::string IAPManager::ticketListText(const std::string* without) const
{
    std::string text;
    text.reserve(m_ticketListTextSize);
    text += '{';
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
        const std::string text = ticketListText(&transactionID);
        engine::prefs().setString(Environment::KEY_TICKET_LIST, text);
        m_ticketListTextSize = text.size();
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
