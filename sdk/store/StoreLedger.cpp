#include "sdk/store/StoreLedger.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace sdk {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path)
{
    throw std::runtime_error("store ledger: " + what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& bytes, const std::filesystem::path& path)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write", path);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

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

} // namespace

StoreLedger::StoreLedger(std::filesystem::path file)
    : m_file(std::move(file))
{
    load();
}

void StoreLedger::load()
{
    std::error_code ec;
    if (!std::filesystem::exists(m_file, ec))
        return;
    std::ifstream in(m_file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    std::vector<Entry> entries;
    bool ok = parsed.is_object() && parsed.contains("purchases") && parsed["purchases"].is_array();
    if (ok) {
        for (const auto& item : parsed["purchases"]) {
            Entry entry;
            if (!parseEntry(item, entry)) {
                ok = false;
                break;
            }
            entries.push_back(std::move(entry));
        }
    }
    if (!ok) {
        // Never destroy what we cannot read; start empty beside it.
        std::filesystem::path aside = m_file;
        aside += ".unreadable";
        std::filesystem::rename(m_file, aside, ec);
        return;
    }
    m_entries = std::move(entries);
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

void StoreLedger::save() const
{
    nlohmann::ordered_json purchases = nlohmann::ordered_json::array();
    for (const Entry& e : m_entries) {
        purchases.push_back({{"tx", e.transactionID}, {"product", e.storeSpecificId}, {"receipt", e.receipt},
            {"state", receiptPurchaseStateName(e.state)}});
    }
    std::string bytes = nlohmann::ordered_json{{"purchases", purchases}}.dump();

    // The data folder may be new: the first purchase on a fresh install makes it.
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    std::filesystem::path temp = m_file;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create", temp);
    try {
        writeAll(fd, bytes, temp);
        if (::fsync(fd) != 0)
            fail("cannot flush", temp);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), m_file.c_str()) != 0)
        fail("cannot replace", m_file);
    // The rename itself must reach the disk too.
    int dir = ::open(m_file.parent_path().empty() ? "." : m_file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace sdk
