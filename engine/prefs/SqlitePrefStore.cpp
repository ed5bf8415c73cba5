#include "engine/prefs/SqlitePrefStore.hpp"
#include "engine/prefs/SecretBox.hpp"

#include "engine/files/DataFile.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace fs = std::filesystem;

namespace {

// Resets a cached statement when a call is done with it, so no read transaction stays open
// (it would hold back checkpoints) and no binding outlives the strings it points into.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    ~StatementUse()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string columnBytes(sqlite3_stmt* statement, int column)
{
    // column_blob hands back a text value's bytes as stored, with no conversion.
    const void* data = sqlite3_column_blob(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    if (!data || size <= 0)
        return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool fitsInt32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS prefs("
                                "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID";

[[noreturn]] void fileFailure(const char* what, const fs::path& path, int error)
{
    throw std::runtime_error(std::string("preference database ") + what + ": " + path.string() + ": "
        + std::strerror(error));
}

fs::path logOf(const fs::path& dbPath)
{
    return dbPath.string() + "-wal";
}

DatabaseHandle openDatabase(const fs::path& dbPath)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    DatabaseHandle db(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("preference database cannot be opened: " + dbPath.string() + ": "
            + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    return db;
}

// A new database is made whole under a name of its own and then moved to its name, so the
// store never leaves an empty file there: an empty one is always damage. Private from the
// start; SQLite gives its -wal and -shm files the database file's mode.
void createDatabase(const fs::path& dbPath)
{
    std::string temp;
    int fd = createBeside(dbPath, ".new-", temp);
    if (fd < 0)
        fileFailure("cannot be created", dbPath, errno);
    ::close(fd);
    try {
        DatabaseHandle made = openDatabase(temp);
        // The schema goes into the file itself: closing checkpoints the log and deletes it.
        if (sqlite3_exec(made.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(made.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("preference database cannot be made: " + dbPath.string() + ": "
                + sqlite3_errmsg(made.get()));
        made.reset();
        // Another process that made one first wins; ours goes.
        if (!moveIntoPlace(temp, dbPath))
            ::unlink(temp.c_str());
    } catch (...) {
        std::error_code ignored;
        for (const char* ending : {"", "-wal", "-shm"})
            fs::remove(temp + ending, ignored);
        throw;
    }
}

// "" when every page of the database reads; otherwise what is wrong with the file. Opening
// alone reads nothing, so a cut or overwritten file would only show at the first query.
// Failures that are not the file's own (busy, out of memory, I/O) throw.
std::string damageOf(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
    std::string problem;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const unsigned char* row = sqlite3_column_text(statement, 0);
            if (problem.empty() && (!row || std::strcmp(reinterpret_cast<const char*>(row), "ok") != 0))
                problem = row ? reinterpret_cast<const char*>(row) : "quick_check gave no answer";
        }
    }
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    int primary = rc & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return message;
    if (rc != SQLITE_DONE)
        throw std::runtime_error("preference database cannot be read: " + message);
    return problem;
}

bool hasNul(const std::string& bytes)
{
    return bytes.find('\0') != std::string::npos;
}

// A row of a damaged database is taken only when it looks like one the store wrote: a page that
// was cut part-way reads as zeros, which would otherwise come back as keys and texts of NULs.
// A sealed value needs no such check: it opens only when it is whole.
bool plausibleRow(sqlite3_stmt* row)
{
    if (sqlite3_column_type(row, 0) != SQLITE_TEXT || sqlite3_column_type(row, 1) != SQLITE_INTEGER)
        return false;
    std::string key = columnBytes(row, 0);
    if (key.empty() || hasNul(key))
        return false;
    int valueType = sqlite3_column_type(row, 2);
    switch (static_cast<SqlitePrefStore::Kind>(sqlite3_column_int64(row, 1))) {
    case SqlitePrefStore::Kind::Text:
        return (valueType == SQLITE_TEXT || valueType == SQLITE_BLOB) && !hasNul(columnBytes(row, 2));
    case SqlitePrefStore::Kind::Int:
        return valueType == SQLITE_INTEGER;
    case SqlitePrefStore::Kind::SealedText:
        return valueType == SQLITE_BLOB;
    }
    return false;
}

} // namespace

void SqlitePrefStore::SqliteCloser::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

void SqlitePrefStore::SqliteCloser::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

std::unique_ptr<SqlitePrefStore> SqlitePrefStore::open(const fs::path& dataDir,
    std::set<std::string> secretKeys)
{
    std::error_code error;
    if (fs::create_directories(dataDir, error))
        fs::permissions(dataDir, fs::perms::owner_all, fs::perm_options::replace, error);
    if (!fs::is_directory(dataDir))
        throw std::runtime_error("preference folder cannot be created: " + dataDir.string());

    std::vector<SetAsideFile> setAside;
    fs::path keyPath = dataDir / kDeviceKeyFileName;
    std::unique_ptr<SecretBox> box;
    try {
        box = std::make_unique<SecretBox>(keyPath);
    } catch (const SecretBox::DamagedKey& damage) {
        // What was sealed under it no longer opens and reads as absent: the player signs in again.
        setAside.push_back({keyPath, moveAside(keyPath, kDamagedSuffix), damage.what()});
        box = std::make_unique<SecretBox>(keyPath);
    }

    fs::path dbPath = dataDir / kDatabaseFileName;
    fs::path damagedDb;
    bool damagedDbEmpty = false;
    switch (databaseFileAt(dbPath, "preference database")) {
    case DatabaseFile::Empty: {
        std::string damage = emptyDatabaseDamage(dbPath);
        damagedDb = moveAside(dbPath, kDamagedSuffix, {"-wal", "-shm"});
        setAside.push_back({dbPath, damagedDb, damage});
        damagedDbEmpty = true;
        createDatabase(dbPath);
        break;
    }
    case DatabaseFile::Missing:
        createDatabase(dbPath);
        break;
    case DatabaseFile::Present:
        break;
    }
    DatabaseHandle db = openDatabase(dbPath);
    // Closing checkpoints the log into the database and deletes it: a damaged file has to be
    // kept with its log exactly as they were found.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (std::string damage = damageOf(db.get()); !damage.empty()) {
        db.reset();
        // The log and the shared-memory index belong to the old file and go with it.
        damagedDb = moveAside(dbPath, kDamagedSuffix, {"-wal", "-shm"});
        setAside.push_back({dbPath, damagedDb, damage});
        createDatabase(dbPath);
        db = openDatabase(dbPath);
        if (std::string fresh = damageOf(db.get()); !fresh.empty())
            throw std::runtime_error("new preference database does not read: " + fresh);
    }
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    std::unique_ptr<SqlitePrefStore> store(new SqlitePrefStore(db.release(), std::move(box), std::move(secretKeys)));
    store->m_setAside = std::move(setAside);
    if (!damagedDb.empty()) {
        if (damagedDbEmpty)
            store->copyRowsFromLog(damagedDb);
        else
            store->copyReadableRows(damagedDb);
        store->sealPlainSecrets();
    }
    return store;
}

namespace {

// A folder of its own for a salvage, removed with what is in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& beside)
    {
        std::string pattern = beside.string() + ".salvage-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no folder to read a damaged database in: " + beside.string());
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace

// An empty database file whose log still holds rows: its pages were lost, not its last commits.
// SQLite deletes the log of a file without pages, so the files kept aside are never opened: a
// copy of the log is read over a new database of the same schema, whose first pages (the
// schema, the table's root) stand in for those that the log does not hold.
void SqlitePrefStore::copyRowsFromLog(const fs::path& damaged)
{
    std::optional<std::string> log = readDataFile(logOf(damaged), "log of the damaged preference database");
    if (!log || log->empty())
        return;
    ScratchFolder scratch(damaged);
    const fs::path copy = scratch.path() / kDatabaseFileName;
    createDatabase(copy);
    writeNewFile(logOf(copy), *log);
    copyReadableRows(copy);
}

// A damaged database often still holds most of its rows (a cut file loses only its last
// pages): each one that reads is carried over, so that the purchase bindings and the sign-in
// survive where they can. The scan stops at the first page that does not read. The damaged
// file is only read.
void SqlitePrefStore::copyReadableRows(const fs::path& damaged)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(damaged.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    DatabaseHandle old(raw);
    sqlite3_stmt* scan = nullptr;
    // A cut file is shorter than its header says; SQLite reads it anyway only with this set.
    if (rc != SQLITE_OK || sqlite3_exec(old.get(), "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(old.get(), "SELECT key, kind, value FROM prefs", -1, &scan, nullptr) != SQLITE_OK)
        return;
    Statement rows(scan);
    exec("BEGIN IMMEDIATE");
    try {
        while (sqlite3_step(scan) == SQLITE_ROW) {
            if (!plausibleRow(scan))
                continue;
            sqlite3_stmt* upsert = m_upsert.get();
            StatementUse use(upsert);
            sqlite3_bind_value(upsert, 1, sqlite3_column_value(scan, 0));
            sqlite3_bind_value(upsert, 2, sqlite3_column_value(scan, 1));
            sqlite3_bind_value(upsert, 3, sqlite3_column_value(scan, 2));
            if (sqlite3_step(upsert) != SQLITE_DONE)
                fail("copying what still reads");
        }
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

SqlitePrefStore::SqlitePrefStore(sqlite3* db, std::unique_ptr<SecretBox> box, std::set<std::string> secretKeys)
    : m_db(db)
    , m_box(std::move(box))
    , m_secretKeys(std::move(secretKeys))
{
    sqlite3_busy_timeout(db, 5000);
    {
        Statement mode = prepare("PRAGMA journal_mode=WAL");
        if (sqlite3_step(mode.get()) != SQLITE_ROW
            || sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)), "wal") != 0)
            fail("switching to WAL");
    }
    // NORMAL in WAL mode: a commit is in the log before the write returns, so it survives the
    // process being killed; only a power cut can lose the last commits.
    exec("PRAGMA synchronous=NORMAL");
    // Freed cells are zeroed, so a plain token that is sealed later leaves no copy behind.
    exec("PRAGMA secure_delete=ON");
    exec(kSchema);

    m_select = prepare("SELECT kind, value FROM prefs WHERE key = ?1");
    m_upsert = prepare("INSERT INTO prefs(key, kind, value) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    m_delete = prepare("DELETE FROM prefs WHERE key = ?1");
    m_exists = prepare("SELECT 1 FROM prefs WHERE key = ?1");
    m_selectAll = prepare("SELECT key, kind, value FROM prefs ORDER BY key");

    sealPlainSecrets();
}

SqlitePrefStore::~SqlitePrefStore() = default;

SqlitePrefStore::Statement SqlitePrefStore::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        fail("preparing a statement");
    return Statement(statement);
}

void SqlitePrefStore::exec(const char* sql)
{
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("setting up the database");
}

void SqlitePrefStore::fail(const char* what) const
{
    // SQLite's messages never quote bound values, so no secret can end up here.
    throw std::runtime_error(std::string("preference store: ") + what + ": " + sqlite3_errmsg(m_db.get()));
}

bool SqlitePrefStore::load(const std::string& key, Stored& out)
{
    sqlite3_stmt* statement = m_select.get();
    StatementUse use(statement);
    bindText(statement, 1, key);
    if (sqlite3_step(statement) != SQLITE_ROW)
        return false;
    out.kind = static_cast<Kind>(sqlite3_column_int(statement, 0));
    out.valueType = sqlite3_column_type(statement, 1);
    if (out.valueType == SQLITE_INTEGER)
        out.number = sqlite3_column_int64(statement, 1);
    else
        out.bytes = columnBytes(statement, 1);
    return true;
}

bool SqlitePrefStore::textOf(const std::string& key, const Stored& stored, std::string& out) const
{
    if (stored.kind == Kind::Text && (stored.valueType == SQLITE_TEXT || stored.valueType == SQLITE_BLOB)) {
        out = stored.bytes;
        return true;
    }
    if (stored.kind == Kind::SealedText && stored.valueType == SQLITE_BLOB) {
        auto plain = m_box->open(stored.bytes, key);
        if (!plain)
            return false;
        out = std::move(*plain);
        return true;
    }
    return false;
}

std::string SqlitePrefStore::getString(const std::string& key, const std::string& def)
{
    Stored stored;
    std::string text;
    if (load(key, stored) && textOf(key, stored, text))
        return text;
    return def;
}

int32_t SqlitePrefStore::getInt(const std::string& key, int32_t def)
{
    Stored stored;
    if (load(key, stored) && stored.kind == Kind::Int && stored.valueType == SQLITE_INTEGER
        && fitsInt32(stored.number))
        return static_cast<int32_t>(stored.number);
    return def;
}

void SqlitePrefStore::storeText(const std::string& key, const std::string& value)
{
    sqlite3_stmt* statement = m_upsert.get();
    StatementUse use(statement);
    bindText(statement, 1, key);
    std::string sealed;
    if (m_secretKeys.contains(key)) {
        sealed = m_box->seal(value, key);
        sqlite3_bind_int(statement, 2, static_cast<int>(Kind::SealedText));
        sqlite3_bind_blob64(statement, 3, sealed.data(), sealed.size(), SQLITE_STATIC);
    } else {
        sqlite3_bind_int(statement, 2, static_cast<int>(Kind::Text));
        bindText(statement, 3, value);
    }
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail("writing a text");
}

void SqlitePrefStore::setString(const std::string& key, const std::string& value)
{
    storeText(key, value);
}

void SqlitePrefStore::setInt(const std::string& key, int32_t value)
{
    sqlite3_stmt* statement = m_upsert.get();
    StatementUse use(statement);
    bindText(statement, 1, key);
    sqlite3_bind_int(statement, 2, static_cast<int>(Kind::Int));
    sqlite3_bind_int(statement, 3, value);
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail("writing an integer");
}

bool SqlitePrefStore::hasKey(const std::string& key)
{
    sqlite3_stmt* statement = m_exists.get();
    StatementUse use(statement);
    bindText(statement, 1, key);
    return sqlite3_step(statement) == SQLITE_ROW;
}

void SqlitePrefStore::deleteKey(const std::string& key)
{
    sqlite3_stmt* statement = m_delete.get();
    StatementUse use(statement);
    bindText(statement, 1, key);
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail("deleting a key");
}

std::vector<PrefStore::Entry> SqlitePrefStore::entries()
{
    std::vector<Entry> out;
    sqlite3_stmt* statement = m_selectAll.get();
    StatementUse use(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string key = columnBytes(statement, 0);
        Stored stored;
        stored.kind = static_cast<Kind>(sqlite3_column_int(statement, 1));
        stored.valueType = sqlite3_column_type(statement, 2);
        if (stored.valueType == SQLITE_INTEGER)
            stored.number = sqlite3_column_int64(statement, 2);
        else
            stored.bytes = columnBytes(statement, 2);

        bool sealed = stored.kind == Kind::SealedText;
        std::string text;
        if (textOf(key, stored, text) || sealed)
            out.push_back({std::move(key), false, std::move(text), 0, sealed});
        else if (stored.kind == Kind::Int && stored.valueType == SQLITE_INTEGER && fitsInt32(stored.number))
            out.push_back({std::move(key), true, "", static_cast<int32_t>(stored.number), false});
    }
    return out;
}

// An earlier install kept tokens in plain text under the same keys. They still read as they
// are, and are sealed at the first open that knows them as secret.
void SqlitePrefStore::sealPlainSecrets()
{
    std::vector<std::pair<std::string, std::string>> plain;
    for (const std::string& key : m_secretKeys) {
        Stored stored;
        std::string text;
        if (load(key, stored) && stored.kind == Kind::Text && textOf(key, stored, text))
            plain.emplace_back(key, std::move(text));
    }
    if (plain.empty())
        return;
    exec("BEGIN IMMEDIATE");
    try {
        for (const auto& [key, text] : plain)
            storeText(key, text);
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace engine
