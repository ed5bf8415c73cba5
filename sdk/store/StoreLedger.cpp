#include "sdk/store/StoreLedger.hpp"

#include "engine/files/DataFile.hpp"
#include "engine/files/SetAside.hpp"
#include "sdk/Sandbox.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sdk {

namespace {

bool parseEntry(const nlohmann::json& j, StoreLedger::Entry& entry)
{
    if (!j.is_object())
        return false;
    for (const char* name : {"tx", "product", "receipt", "state"})
        if (!j.contains(name) || !j[name].is_string())
            return false;
    entry.transactionID = j["tx"].get<std::string>();
    entry.storeSpecificId = j["product"].get<std::string>();
    entry.receipt = j["receipt"].get<std::string>();
    return parseReceiptPurchaseState(j["state"].get<std::string>(), entry.state);
}

// The whole file as the ledger wrote it; false when any part of it does not read.
bool readWhole(const std::string& text, std::vector<StoreLedger::Entry>& entries)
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
    return true;
}

// Reads one object whose members are all texts, and stops at its end, whatever follows.
class FlatObjectReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    nlohmann::json object = nlohmann::json::object();
    bool complete = false;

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
    if (readWhole(*text, entries)) {
        m_entries = std::move(entries);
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

void StoreLedger::add(Entry entry)
{
    if (find(entry.transactionID))
        return;
    m_entries.push_back(std::move(entry));
    try {
        save();
    } catch (...) {
        m_entries.pop_back();
        throw;
    }
}

bool StoreLedger::remove(const std::string& transactionID)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [&](const Entry& e) { return e.transactionID == transactionID; });
    if (it == m_entries.end())
        return false;
    Entry removed = *it;
    auto position = m_entries.erase(it);
    try {
        save();
    } catch (...) {
        m_entries.insert(position, std::move(removed));
        throw;
    }
    return true;
}

void StoreLedger::save()
{
    keepDamagedText();

    nlohmann::ordered_json purchases = nlohmann::ordered_json::array();
    for (const Entry& e : m_entries) {
        purchases.push_back({{"tx", e.transactionID}, {"product", e.storeSpecificId}, {"receipt", e.receipt},
            {"state", receiptPurchaseStateName(e.state)}});
    }
    std::string bytes = nlohmann::ordered_json{{"purchases", purchases}}.dump();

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
