#include "sdk/store/StoreLedger.hpp"

#include "engine/files/DataFile.hpp"
#include "engine/files/SetAside.hpp"
#include "sdk/Sandbox.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace sdk {

namespace {

bool parseEntry(const nlohmann::json& j, StoreLedger::Entry& entry)
{
    if (!j.is_object())
        return false;
    // The const operator[] must not be used with a missing key, so contains is tested first.
    for (const char* name : {"tx", "product", "receipt", "state"})
        if (!j.contains(name) || !j[name].is_string())
            return false;
    entry.transactionID = j["tx"].get<std::string>();
    entry.storeSpecificId = j["product"].get<std::string>();
    entry.receipt = j["receipt"].get<std::string>();
    // An unknown state name fails the entry after its other fields are filled, so callers drop the
    // entry on false.
    return parseReceiptPurchaseState(j["state"].get<std::string>(), entry.state);
}

// The receipts of confirmed purchases; only a history for replays, so one that does not read
// is left out and never makes the file damaged. Ledgers from before it have none.
std::vector<StoreLedger::Entry> readConfirmed(const nlohmann::json& ledger)
{
    std::vector<StoreLedger::Entry> confirmed;
    auto list = ledger.find("confirmed");
    if (list == ledger.end() || !list->is_array())
        return confirmed;
    for (const auto& item : *list) {
        if (!item.is_object() || !item.value("tx", nlohmann::json()).is_string()
            || !item.value("product", nlohmann::json()).is_string() || !item.value("receipt", nlohmann::json()).is_string())
            continue;
        confirmed.push_back(
            {item["tx"].get<std::string>(), item["product"].get<std::string>(), item["receipt"].get<std::string>()});
    }
    return confirmed;
}

// The whole file as the ledger wrote it; false when any of its purchases does not read.
bool readWhole(const std::string& text, std::vector<StoreLedger::Entry>& entries,
    std::vector<StoreLedger::Entry>& confirmed)
{
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("purchases") || !parsed["purchases"].is_array())
        return false;
    for (const auto& item : parsed["purchases"]) {
        StoreLedger::Entry entry;
        if (!parseEntry(item, entry))
            return false;
        entries.push_back(std::move(entry));
    }
    confirmed = readConfirmed(parsed);
    return true;
}

// Reads one object whose members are all texts, and stops at its end, whatever follows.
class FlatObjectReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    nlohmann::json object = nlohmann::json::object();
    bool complete = false;

    // Returning false stops the parse, so a nested object ends the reading with complete still
    // false.
    bool start_object(std::size_t) override { return m_depth++ == 0; }
    bool key(string_t& name) override
    {
        m_key = name;
        return true;
    }
    bool string(string_t& value) override
    {
        object[m_key] = value;
        return true;
    }
    bool end_object() override
    {
        complete = true;
        return false; // done: what follows may be anything
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int m_depth = 0;
    std::string m_key;
};

// Every entry that still reads in a damaged file: each complete entry object found anywhere in
// the text, so a cut file keeps the entries before the cut and a bad entry costs only itself.
std::vector<StoreLedger::Entry> salvage(const std::string& text)
{
    std::vector<StoreLedger::Entry> entries;
    // Every brace is tried, so the search picks up again after broken text. In
    // {"purchases":[{first},{second, cut inside the second entry, the outer brace fails at the
    // array, the first entry is kept, and the second never reaches its end.
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        FlatObjectReader reader;
        nlohmann::json::sax_parse(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), &reader,
            nlohmann::json::input_format_t::json, false);
        StoreLedger::Entry entry;
        if (!reader.complete || !parseEntry(reader.object, entry))
            continue;
        bool known = std::any_of(entries.begin(), entries.end(),
            [&](const StoreLedger::Entry& e) { return e.transactionID == entry.transactionID; });
        if (!known)
            entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

StoreLedger::StoreLedger(std::filesystem::path file)
    : m_file(std::move(file))
{
    load();
}

void StoreLedger::load()
{
    // A ledger that does not read stops here, naming the file: it may hold a paid purchase.
    std::optional<std::string> text = engine::readDataFile(m_file, "store ledger");
    if (!text)
        return;
    std::vector<Entry> entries;
    std::vector<Entry> confirmed;
    if (readWhole(*text, entries, confirmed)) {
        m_entries = std::move(entries);
        m_confirmed = std::move(confirmed);
        return;
    }
    // Never destroy what we cannot read: keep a copy of it, and every purchase that still reads.
    m_entries = salvage(*text);
    m_damagedText = std::move(*text);
    try {
        save();
    } catch (const std::exception&) {
        // Nothing lost: the damaged file stays until its copy is made, which the next write
        // tries again.
    }
}

void StoreLedger::keepDamagedText()
{
    if (!m_damagedText)
        return;
    std::filesystem::path aside = engine::copyAside(m_file, *m_damagedText, kUnreadableSuffix);
    m_damagedText.reset();
    std::size_t kept = m_entries.size();
    reportSetAside({m_file, aside,
        "does not read as a whole; " + std::to_string(kept) + " of its purchases "
            + (kept == 1 ? "still reads and is kept" : "still read and are kept")});
}

// The pointer goes into m_entries, so the next add or remove may leave it dangling. Null when no
// entry has the id.
const StoreLedger::Entry* StoreLedger::find(const std::string& transactionID) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [&](const Entry& e) { return e.transactionID == transactionID; });
    return it == m_entries.end() ? nullptr : &*it;
}

const StoreLedger::Entry* StoreLedger::findByProduct(const std::string& storeSpecificId) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [&](const Entry& e) { return e.storeSpecificId == storeSpecificId; });
    return it == m_entries.end() ? nullptr : &*it;
}

const StoreLedger::Entry* StoreLedger::findConfirmed(const std::string& transactionID) const
{
    auto it = std::find_if(m_confirmed.begin(), m_confirmed.end(),
        [&](const Entry& e) { return e.transactionID == transactionID; });
    return it == m_confirmed.end() ? nullptr : &*it;
}

void StoreLedger::saveOrRestore(std::vector<Entry> entries, std::vector<Entry> confirmed)
{
    try {
        save();
    } catch (...) {
        m_entries = std::move(entries);
        m_confirmed = std::move(confirmed);
        throw;
    }
}

void StoreLedger::add(Entry entry)
{
    if (find(entry.transactionID))
        return;
    std::vector<Entry> before = m_entries;
    m_entries.push_back(std::move(entry));
    saveOrRestore(std::move(before), m_confirmed);
}

bool StoreLedger::changeEntry(const std::string& transactionID, const std::function<void(std::size_t)>& change)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [&](const Entry& e) { return e.transactionID == transactionID; });
    if (it == m_entries.end())
        return false;
    std::vector<Entry> entries = m_entries;
    std::vector<Entry> confirmed = m_confirmed;
    change(static_cast<std::size_t>(it - m_entries.begin()));
    saveOrRestore(std::move(entries), std::move(confirmed));
    return true;
}

bool StoreLedger::update(const Entry& entry)
{
    return changeEntry(entry.transactionID, [&](std::size_t at) { m_entries[at] = entry; });
}

bool StoreLedger::remove(const std::string& transactionID)
{
    return changeEntry(transactionID,
        [&](std::size_t at) { m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at)); });
}

bool StoreLedger::confirm(const std::string& transactionID)
{
    return changeEntry(transactionID, [&](std::size_t at) {
        std::erase_if(m_confirmed, [&](const Entry& e) { return e.transactionID == transactionID; });
        m_confirmed.push_back(m_entries[at]);
        // A history for replays only: the oldest go, so the file stays small.
        if (m_confirmed.size() > kConfirmedKept)
            m_confirmed.erase(m_confirmed.begin(), m_confirmed.end() - static_cast<std::ptrdiff_t>(kConfirmedKept));
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
    });
}

void StoreLedger::save()
{
    keepDamagedText();

    nlohmann::ordered_json purchases = nlohmann::ordered_json::array();
    for (const Entry& e : m_entries) {
        purchases.push_back({{"tx", e.transactionID}, {"product", e.storeSpecificId}, {"receipt", e.receipt},
            {"state", receiptPurchaseStateName(e.state)}});
    }
    nlohmann::ordered_json ledger = {{"purchases", purchases}};
    // No "state": the salvage of a damaged file never takes a confirmed purchase for a pending one.
    if (!m_confirmed.empty()) {
        nlohmann::ordered_json confirmed = nlohmann::ordered_json::array();
        for (const Entry& e : m_confirmed)
            confirmed.push_back({{"tx", e.transactionID}, {"product", e.storeSpecificId}, {"receipt", e.receipt}});
        ledger["confirmed"] = std::move(confirmed);
    }
    std::string bytes = ledger.dump();

    // The data folder may be new: the first purchase on a fresh install makes it.
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    using Step = engine::FileWrite::Step;
    engine::FileWrite written = engine::writeFileWhole(m_file, bytes, engine::Existing::Replace);
    if (written.outcome == engine::FileWrite::Outcome::Failed) {
        const char* what = written.failedStep == Step::Create ? "cannot create"
            : written.failedStep == Step::Write                ? "cannot write"
            : written.failedStep == Step::Flush                ? "cannot flush"
                                                               : "cannot replace";
        throw std::runtime_error(
            std::string("store ledger: ") + what + " " + m_file.string() + ": " + std::strerror(written.error));
    }
}

} // namespace sdk
