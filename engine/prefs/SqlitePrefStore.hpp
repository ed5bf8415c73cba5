#pragma once

#include "engine/files/SetAside.hpp"
#include "engine/prefs/PrefStore.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class SecretBox;

// The store on the device: an SQLite database in WAL mode, one transaction per write, so a
// write that has returned survives the process being killed. Text under a secret key is
// sealed with the device key before it reaches the database.
//
// Failures follow PrefStore's rule: a write the database refuses throws std::runtime_error,
// since silently losing a write would break what callers rely on.
class SqlitePrefStore final : public PrefStore {
public:
    // dataDir: folder holding "prefs.sqlite3" and the device key file "device.key" (created
    // 0600 if missing). secretKeys: keys whose text values are encrypted at rest.
    //
    // A damaged database (one that does not read to the end, or an empty file: a new one is
    // never left empty) or device key (of the wrong size) does not stop the open: it is moved
    // aside to "<name>.damaged" (".damaged.2", ... when that is taken) with the database's log,
    // a fresh one takes its place, and setAside() lists it for the caller to report. The rows of
    // a damaged database, or of the log beside an empty one, that still read are carried into
    // the fresh one. Without the old key, sealed values read as their default.
    // Throws std::runtime_error when the folder, a file that is there but cannot be opened (no
    // permission, a folder in its place; it names the file) or a fresh file cannot be used.
    static std::unique_ptr<SqlitePrefStore> open(const std::filesystem::path& dataDir,
        std::set<std::string> secretKeys);

    // What open() found damaged and moved aside, in the order it did so.
    const std::vector<SetAsideFile>& setAside() const { return m_setAside; }

    ~SqlitePrefStore() override;
    SqlitePrefStore(const SqlitePrefStore&) = delete;
    SqlitePrefStore& operator=(const SqlitePrefStore&) = delete;

    std::string getString(const std::string& key, const std::string& def = "") override;
    int32_t getInt(const std::string& key, int32_t def = 0) override;
    void setString(const std::string& key, const std::string& value) override;
    void setInt(const std::string& key, int32_t value) override;
    bool hasKey(const std::string& key) override;
    void deleteKey(const std::string& key) override;
    std::vector<Entry> entries() override;

    static constexpr const char* kDatabaseFileName = "prefs.sqlite3";
    static constexpr const char* kDeviceKeyFileName = "device.key";
    static constexpr const char* kDamagedSuffix = ".damaged";

    // The `kind` column of the `prefs` table.
    enum class Kind : int {
        Text = 0,
        Int = 1,
        SealedText = 2,
    };

private:
    struct SqliteCloser {
        void operator()(sqlite3* db) const;
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, SqliteCloser>;

    struct Stored {
        Kind kind = Kind::Text;
        int valueType = 0;  // SQLite's fundamental type of the value column
        std::string bytes;  // text, or nonce and ciphertext
        int64_t number = 0;
    };

    SqlitePrefStore(sqlite3* db, std::unique_ptr<SecretBox> box, std::set<std::string> secretKeys);

    Statement prepare(const char* sql);
    bool load(const std::string& key, Stored& out);
    bool textOf(const std::string& key, const Stored& stored, std::string& out) const;
    void storeText(const std::string& key, const std::string& value);
    void sealPlainSecrets();
    void copyReadableRows(const std::filesystem::path& damaged);
    void copyRowsFromLog(const std::filesystem::path& damaged);
    void exec(const char* sql);
    [[noreturn]] void fail(const char* what) const;

    std::unique_ptr<sqlite3, SqliteCloser> m_db;
    std::unique_ptr<SecretBox> m_box;
    std::set<std::string> m_secretKeys;
    Statement m_select;
    Statement m_upsert;
    Statement m_delete;
    Statement m_exists;
    Statement m_selectAll;
    std::vector<SetAsideFile> m_setAside;
};

} // namespace engine
