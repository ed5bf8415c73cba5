#pragma once

#include "sdk/store/GooglePlayReceipt.hpp"

#include <filesystem>
#include <optional>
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

    // Loads the file when it exists. A file that does not read as a whole (cut short, or an
    // entry that is not one) keeps every entry that still reads: its text as it was is copied to
    // "<file>.unreadable" (".unreadable.2", ... when that is taken), reported (reportSetAside),
    // then the file is rewritten with the entries kept. The file is never replaced before that
    // copy exists. A file that is there but cannot be read (no permission, a folder in its
    // place) throws std::runtime_error naming it, and is left as it is.
    explicit StoreLedger(std::filesystem::path file);

    const std::vector<Entry>& entries() const { return m_entries; }
    const Entry* find(const std::string& transactionID) const;
    const Entry* findByProduct(const std::string& storeSpecificId) const;

    // Both write the file before they return. Throw std::runtime_error when it cannot be written.
    void add(Entry entry);
    bool remove(const std::string& transactionID);

    const std::filesystem::path& file() const { return m_file; }

    static constexpr const char* kUnreadableSuffix = ".unreadable";

private:
    void load();
    void keepDamagedText();
    void save();

    std::filesystem::path m_file;
    std::vector<Entry> m_entries;
    // Text of a damaged file that has no copy aside yet.
    std::optional<std::string> m_damagedText;
};

} // namespace sdk
