#pragma once

#include "sdk/store/GooglePlayReceipt.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace sdk {

// The store's record of purchases it has delivered and the app has not confirmed yet, kept in
// one file. Every change rewrites the file atomically (a temporary file, flushed, then renamed
// over it), so a killed process leaves either the old ledger or the new one.
class StoreLedger {
public:
    struct Entry {
        std::string transactionID;
        std::string storeSpecificId;
        std::string receipt;
        ReceiptPurchaseState state = ReceiptPurchaseState::Purchased;

        bool operator==(const Entry&) const = default;
    };

    // Loads the file when it exists. A file that cannot be read as a ledger is renamed to
    // "<file>.unreadable" and the ledger starts empty.
    explicit StoreLedger(std::filesystem::path file);

    const std::vector<Entry>& entries() const { return m_entries; }
    const Entry* find(const std::string& transactionID) const;
    const Entry* findByProduct(const std::string& storeSpecificId) const;

    // Both write the file before they return. Throw std::runtime_error when it cannot be written.
    void add(Entry entry);
    bool remove(const std::string& transactionID);

    const std::filesystem::path& file() const { return m_file; }

private:
    void load();
    void save() const;

    std::filesystem::path m_file;
    std::vector<Entry> m_entries;
};

} // namespace sdk
