#pragma once

#include "sdk/store/GooglePlayReceipt.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

// The store's record of purchases it has delivered and the app has not confirmed yet, kept in
// one file, with the receipts of the last purchases confirmed (so the store can deliver one of
// them again, as a real store may). Every change rewrites the file atomically (a temporary file,
// flushed, then renamed over it), so a killed process leaves either the old ledger or the new one.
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
    // A confirmed purchase among the last kConfirmedKept, as it was when it was confirmed.
    const Entry* findConfirmed(const std::string& transactionID) const;

    // Each writes the file before it returns, and throws std::runtime_error when it cannot be
    // written, leaving memory as it was. add ignores a transaction the ledger holds; update
    // replaces the entry of entry's transaction (false when there is none); remove drops an
    // entry (a purchase that never went through); confirm drops it and keeps its receipt aside.
    void add(Entry entry);
    bool update(const Entry& entry);
    bool remove(const std::string& transactionID);
    bool confirm(const std::string& transactionID);

    static constexpr std::size_t kConfirmedKept = 64;

    const std::filesystem::path& file() const { return m_file; }

    static constexpr const char* kUnreadableSuffix = ".unreadable";

private:
    void load();
    void keepDamagedText();
    void save();
    // Saves, or puts memory back as it was and rethrows.
    void saveOrRestore(std::vector<Entry> entries, std::vector<Entry> confirmed);
    // Applies change to the entry of the transaction (its index), then saves; false when none.
    bool changeEntry(const std::string& transactionID, const std::function<void(std::size_t)>& change);

    std::filesystem::path m_file;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_confirmed; // oldest first
    // Text of a damaged file that has no copy aside yet.
    std::optional<std::string> m_damagedText;
};

} // namespace sdk
