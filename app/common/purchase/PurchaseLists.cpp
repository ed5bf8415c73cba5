#include "app/common/purchase/PurchaseLists.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/data/JsonScanner.hpp"
#include "app/common/data/NumberText.hpp"
#include "app/common/data/StoredJson.hpp"

#include "engine/prefs/PrefStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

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


// Tickets are compared as numbers only when both are whole 32-bit numbers.
bool ticketIsSmaller(std::string_view current, std::string_view candidate)
{
    int32_t a = 0;
    int32_t b = 0;
    return parseInt32(current, a) && parseInt32(candidate, b) && a < b;
}

// Rows of the stored lists, as views into their texts.
struct Binding {
    std::string_view product;
    std::string_view ticket;
    std::string_view transcationID;
    uint32_t ticketRow = kNoRow; // the ticket list's entry for the transaction, if it has one
};
struct TicketRow {
    std::string_view transactionID;
    std::string_view ticket;
};
struct OldEntry {
    std::string_view ticket;
    std::string_view productID;
    std::string_view transcationID;
};

// Step one of the start-up: the three stored texts, kept for the whole merge, and their rows.
struct StoredLists {
    StoredList v3Text{Environment::KEY_PURCHASING_LIST_V3};
    std::optional<StoredList> ticketText;
    std::optional<StoredList> oldText;
    std::vector<Binding> bindings; // as stored, a product stored twice included
    std::vector<TicketRow> ticketRows;
    std::vector<OldEntry> oldEntries;
    Stored ticketList = Stored::Absent;

    // Reads "PURCHASING_LIST_V3"; an unreadable list gives no bindings.
    StoredLists()
    {
        Stored v3 = v3Text.readObject([&](std::string_view product) {
            Binding row{product};
            if (!v3Text.readRecord({{"ticket", &row.ticket}, {"transcationID", &row.transcationID}}))
                return false;
            bindings.push_back(row);
            return true;
        });
        if (v3 != Stored::Read)
            bindings.clear();
    }

    // Reads "TICKET_LIST" and "PURCHASING_LIST".
    void readOlderLists()
    {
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
    }
};

// Step two: the older lists folded into the bindings. Flat tables indexed by product and by
// transaction id keep it linear in the size of the lists. The old purchasing list is folded
// in before the ticket list, so that a ticket list entry also meets the bindings the old list
// adds: the larger ticket wins whichever list holds it, and a second start on the merged lists
// changes nothing.
class BindingMerge {
public:
    // A product stored twice keeps its first place and its last value.
    BindingMerge(std::vector<Binding> stored, std::size_t oldEntries)
        : m_bindings(std::move(stored))
        , m_byProduct(m_bindings.size() + oldEntries, ProductOf{&m_bindings})
        , m_byTransaction(m_bindings.size() + oldEntries, TransactionOf{&m_bindings})
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_bindings.size(); ++i) {
            auto [at, added] = m_byProduct.tryEmplace(m_bindings[i].product, uint32_t(kept));
            if (added)
                m_bindings[kept++] = m_bindings[i];
            else
                m_bindings[at] = m_bindings[i];
        }
        m_bindings.resize(kept);
        // Transaction id -> the first binding in map order that holds it.
        for (std::size_t i = 0; i < m_bindings.size(); ++i)
            if (!m_bindings[i].transcationID.empty())
                m_byTransaction.tryEmplace(m_bindings[i].transcationID, uint32_t(i));
    }
    BindingMerge(const BindingMerge&) = delete;
    BindingMerge& operator=(const BindingMerge&) = delete;

    void foldOldEntries(const std::vector<OldEntry>& entries)
    {
        for (const OldEntry& old : entries) {
            if (Binding* binding = boundTo(old.transcationID)) {
                if (ticketIsSmaller(binding->ticket, old.ticket))
                    binding->ticket = old.ticket;
                continue;
            }
            // An old entry never takes the place of a binding that holds a delivered purchase,
            // and one that holds no purchase either is no better than the binding there is.
            auto [at, added] = m_byProduct.tryEmplace(old.productID, uint32_t(m_bindings.size()));
            if (added)
                m_bindings.push_back(Binding{old.productID});
            Binding& entry = m_bindings[at];
            if (!added && (!entry.transcationID.empty() || old.transcationID.empty()))
                continue;
            entry.ticket = old.ticket;
            entry.transcationID = old.transcationID;
            if (!old.transcationID.empty())
                m_byTransaction.tryEmplace(old.transcationID, at);
        }
    }

    // onUnbound(row) is given, in order, each entry whose transaction no binding holds. A
    // transaction is bound or not whatever its ticket, so an entry stored twice is decided
    // once, by its last ticket.
    template<typename F>
    void foldTicketList(const std::vector<TicketRow>& rows, F&& onUnbound)
    {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (Binding* binding = boundTo(rows[i].transactionID))
                binding->ticketRow = uint32_t(i);
            else
                onUnbound(rows[i]);
        }
        for (Binding& binding : m_bindings)
            if (binding.ticketRow != kNoRow && ticketIsSmaller(binding.ticket, rows[binding.ticketRow].ticket))
                binding.ticket = rows[binding.ticketRow].ticket;
    }

    const std::vector<Binding>& bindings() const { return m_bindings; }

private:
    struct ProductOf {
        const std::vector<Binding>* rows;
        std::string_view operator()(uint32_t i) const { return (*rows)[i].product; }
    };
    struct TransactionOf {
        const std::vector<Binding>* rows;
        std::string_view operator()(uint32_t i) const { return (*rows)[i].transcationID; }
    };

    // An empty id is no transaction, so it matches nothing.
    Binding* boundTo(std::string_view transactionID)
    {
        if (transactionID.empty())
            return nullptr;
        std::optional<uint32_t> at = m_byTransaction.find(transactionID);
        return at ? &m_bindings[*at] : nullptr;
    }

    std::vector<Binding> m_bindings;
    ViewIndex<ProductOf> m_byProduct;
    ViewIndex<TransactionOf> m_byTransaction;
};

// Step three's text: the merged bindings as stored, each also put into the map.
std::string mergedBindings(const std::vector<Binding>& bindings, OrderedMap<std::string, PurchasingDataV3>& into)
{
    std::size_t textSize = 2;
    for (const Binding& binding : bindings)
        textSize += bindingSize(binding.product, binding.ticket, binding.transcationID);
    std::string text;
    text.reserve(textSize);
    text += '{';
    into.reserve(bindings.size());
    std::string key; // one buffer for the map's keys
    for (const Binding& binding : bindings) {
        key.assign(binding.product);
        into.try_emplace(key, PurchasingDataV3{std::string(binding.ticket), std::string(binding.transcationID)});
        appendBinding(text, binding.product, binding.ticket, binding.transcationID);
    }
    text += '}';
    return text;
}

} // namespace

void PurchaseLists::loadAndMerge()
{
    m_reqTicketDataListV3.clear();
    m_ticketList.clear();
    m_finished.clear();
    try {
        // Only a guard against replays: a list that does not read is no purchase lost.
        auto finished = nlohmann::json::parse(engine::prefs().getString(Environment::KEY_FINISHED_LIST, ""), nullptr, false);
        if (finished.is_array())
            for (const auto& tx : finished)
                if (tx.is_string())
                    m_finished.push_back(tx.get<std::string>());
    } catch (const std::exception&) {
        m_finished.clear();
    }
    try {
        StoredLists stored;
        try {
            stored.readOlderLists();
        } catch (...) {
            // The bindings as far as they got: the per-product list as stored.
            std::string key;
            for (const Binding& row : stored.bindings) {
                key.assign(row.product);
                m_reqTicketDataListV3[key] = PurchasingDataV3{std::string(row.ticket), std::string(row.transcationID)};
            }
            throw;
        }

        BindingMerge merge(std::move(stored.bindings), stored.oldEntries.size());
        merge.foldOldEntries(stored.oldEntries);
        m_ticketListTextSize = 0;
        if (stored.ticketList == Stored::Read) {
            m_ticketList.reserve(stored.ticketRows.size());
            std::string key;
            merge.foldTicketList(stored.ticketRows, [&](const TicketRow& row) {
                key.assign(row.transactionID);
                m_ticketList[key] = std::string(row.ticket);
            });
            m_ticketListTextSize = stored.ticketText->size();
        }

        // The older lists go only once the merged list is on disk; until a write of it
        // succeeds (this one, or the next binding write, which carries the merge) they still
        // hold what the merge took from them.
        const std::string text = mergedBindings(merge.bindings(), m_reqTicketDataListV3);
        m_olderLists = stored.ticketList == Stored::Read ? OlderLists::KeepTicketList : OlderLists::DeleteTicketList;
        (void)writeBindings(text);
    } catch (const std::exception&) {
        // A store that cannot be read or written leaves the lists as far as they got.
    }
}

std::string PurchaseLists::bindingsText(const std::string* changed, const PurchasingDataV3* binding) const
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

bool PurchaseLists::writeBindings(const std::string& text)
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

bool PurchaseLists::commitBinding(const std::string& productID, const std::optional<PurchasingDataV3>& binding)
{
    if (!writeBindings(bindingsText(&productID, binding ? &*binding : nullptr)))
        return false;
    if (binding)
        m_reqTicketDataListV3[productID] = *binding;
    else
        m_reqTicketDataListV3.erase(productID);
    return true;
}

void PurchaseLists::clearOlderLists()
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

std::string PurchaseLists::ticketListText(const std::string* without) const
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

bool PurchaseLists::takeOverFromTicketList(const std::string& transactionID)
{
    try {
        const std::string text = ticketListText(&transactionID);
        engine::prefs().setString(Environment::KEY_TICKET_LIST, text);
        m_ticketListTextSize = text.size();
    } catch (const std::exception&) {
        return false;
    }
    m_ticketList.erase(transactionID);
    return true;
}

bool PurchaseLists::isFinished(const std::string& transactionID) const
{
    return std::find(m_finished.begin(), m_finished.end(), transactionID) != m_finished.end();
}

bool PurchaseLists::commitFinished(const std::string& transactionID)
{
    std::vector<std::string> finished = m_finished;
    std::erase(finished, transactionID);
    finished.push_back(transactionID);
    if (finished.size() > kFinishedKept)
        finished.erase(finished.begin(), finished.end() - static_cast<std::ptrdiff_t>(kFinishedKept));
    try {
        engine::prefs().setString(Environment::KEY_FINISHED_LIST, nlohmann::json(finished).dump());
    } catch (const std::exception&) {
        return false;
    }
    m_finished = std::move(finished);
    return true;
}

} // namespace vantrel
