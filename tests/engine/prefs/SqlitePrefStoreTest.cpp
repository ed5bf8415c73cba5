/*
 * Drives a preference store through what it leaves on disk: a SQLite database with its write-ahead
 * log, and a 32-byte device key file beside it. A typical test fills a store in a temporary
 * folder, lets it go out of scope, alters the files as raw bytes or through a second SQLite
 * connection, then opens the folder again. It then checks what still reads, what setAside()
 * reports and which files remain. Three outcomes are kept apart: a sealed value that no longer
 * opens reads as the default, a damaged file is moved aside and replaced, and a path that cannot
 * be used makes open() throw.
 */
#include "engine/prefs/SqlitePrefStore.hpp"
#include "TempDir.hpp"
#include "support/NoReadAccess.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using engine::SqlitePrefStore;
using prefs_test::fileBytes;
using prefs_test::TempDir;

// Keys handed to open() whose text must be sealed on disk; other keys are stored in plain. Opening
// with an empty set instead stores the same token unsealed, which one test uses to set up its old
// data.
const std::set<std::string> kSecrets = {"FB_ACCESSTOKEN", "APPLE_ACCESSTOKEN"};
// Long and distinctive, so finding it in the raw database bytes means it was stored unsealed and
// not that a few bytes matched by chance.
const std::string kToken = "EAABwzLixnjYBO7token9Qv2ZCqZBx";

fs::path dbFile(const TempDir& dir)
{
    return dir.path() / SqlitePrefStore::kDatabaseFileName;
}

// Everything the database has on disk: the main file and its write-ahead log.
std::string databaseBytes(const TempDir& dir)
{
    fs::path db = dbFile(dir);
    // A fresh write may sit in the log alone, so searching the main file by itself could miss it.
    // When the log is gone, fileBytes() gives "" for it and the result is just the main file.
    return fileBytes(db) + fileBytes(fs::path(db.string() + "-wal"));
}

bool contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

// Works on the table behind the store's back, as a damaged disk or an attacker would.
class RawDb {
public:
    explicit RawDb(const fs::path& path)
    {
        // Without SQLITE_OPEN_CREATE a missing database is an error here, so a wrong path cannot
        // quietly yield a new empty one.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("raw open failed");
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    // The handle has one owner; a copy would close it a second time.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Gives the stored bytes as they are, still sealed for a secret key, and "" when the key has
    // no row. The bytes are copied out before the statement is finalized, because SQLite's column
    // pointer dies with it.
    std::string value(const std::string& key)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT value FROM prefs WHERE key = ?1", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        std::string out;
        if (sqlite3_step(s) == SQLITE_ROW)
            out.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        sqlite3_finalize(s);
        return out;
    }

    // Stores the kind and bytes exactly as given, with no sealing, so a test can claim SealedText
    // for bytes that are not a valid sealed value.
    void put(const std::string& key, SqlitePrefStore::Kind kind, const std::string& blob)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES (?1, ?2, ?3)", -1, &s,
            nullptr);
        sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, static_cast<int>(kind));
        // data() of an empty string is not null, so an empty value is bound as a zero-length blob.
        // A null pointer would bind SQL NULL instead, which is a different case.
        sqlite3_bind_blob(s, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(s);
        // Finalized before the result is checked, so the throw below does not leak the statement.
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE)
            throw std::runtime_error("raw write failed");
    }

    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("raw exec failed");
    }

private:
    sqlite3* m_db = nullptr;
};

TEST(SqlitePrefStore, WritesThatReturnedSurviveTheWriterBeingKilled)
{
    TempDir dir;
    // The child writes and dies by its own signal, so no destructor runs and the database is never
    // closed properly. The parent then opens what is left.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        try {
            auto store = SqlitePrefStore::open(dir.path(), kSecrets);
            // The trailing blanks are part of the key: the parent reads it back with the same
            // blanks, so a store that trimmed keys on one side would fail.
            store->setString("JS_VERSION        ", "2.0.1");
            store->setInt("EXIST_USER", 1);
            store->setString("FB_ACCESSTOKEN", kToken);
            raise(SIGKILL);
        } catch (...) {
            // _exit skips exit handlers and the flushing of stdio buffers copied from the parent,
            // so the child cannot print or finish the parent's test run. Code 2 means a write
            // threw, code 3 that the signal did not end the process.
            _exit(2);
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit with 2 or 3 is not a death by signal, so a child that failed early cannot pass as
    // one killed after its writes.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    // The log was never checkpointed: reopening has to recover from it.
    ASSERT_TRUE(fs::exists(dbFile(dir).string() + "-wal"));

    auto store = SqlitePrefStore::open(dir.path(), kSecrets);
    EXPECT_EQ(store->getString("JS_VERSION        "), "2.0.1");
    EXPECT_EQ(store->getInt("EXIST_USER"), 1);
    EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
}

TEST(SqlitePrefStore, TokenUnderSecretKeyIsNeverInTheDatabaseFiles)
{
    TempDir dir;
    {
        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        store->setString("FB_ACCESSTOKEN", kToken);
        store->setString("UID", "plain-uid-4711");
        // Taken while the store is open, when the new rows may still be in the log; the check
        // after the block looks again once closing has folded the log into the main file.
        std::string bytes = databaseBytes(dir);
        // The search does see what is stored in plain.
        ASSERT_TRUE(contains(bytes, "plain-uid-4711"));
        EXPECT_FALSE(contains(bytes, kToken));
        EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
    }
    EXPECT_FALSE(contains(databaseBytes(dir), kToken));

    // A new store has nothing in memory, so this read shows that the sealed bytes and the key file
    // on disk are enough to get the token back.
    auto store = SqlitePrefStore::open(dir.path(), kSecrets);
    EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
}

TEST(SqlitePrefStore, PlainTokenLeftByAnEarlierInstallStillReadsAndIsSealed)
{
    TempDir dir;
    // The store is a temporary that closes at the end of this statement, so the next line sees the
    // finished files.
    SqlitePrefStore::open(dir.path(), {})->setString("FB_ACCESSTOKEN", kToken);
    ASSERT_TRUE(contains(databaseBytes(dir), kToken));

    {
        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
        // entries() has to give the readable text of a secret key, not its sealed bytes.
        EXPECT_EQ(store->entries(), (std::vector<engine::PrefStore::Entry>{{"FB_ACCESSTOKEN", false, kToken, 0, true}}));
    }
    // Replacing a row is not enough to pass: SQLite can leave old content in unused parts of a
    // page or in the log, and this search covers those bytes too.
    EXPECT_FALSE(contains(databaseBytes(dir), kToken));
    EXPECT_EQ(SqlitePrefStore::open(dir.path(), kSecrets)->getString("FB_ACCESSTOKEN"), kToken);
}

TEST(SqlitePrefStore, WriteTheDatabaseRefusesThrowsAndLeavesTheKeyAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(engine::PrefStore&)> write;
    };
    const Case cases[] = {
        {"set text", [](engine::PrefStore& s) { s.setString("name", "new"); }},
        {"set text of a secret", [](engine::PrefStore& s) { s.setString("FB_ACCESSTOKEN", "new"); }},
        {"set integer", [](engine::PrefStore& s) { s.setInt("name", 7); }},
        {"delete", [](engine::PrefStore& s) { s.deleteKey("name"); }},
    };
    // Each case gets its own folder, since the triggers stay in the database. There is one for
    // each kind of change, so a write is refused whichever statement the store uses for it.
    // RAISE(ABORT) makes that statement fail and undoes it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        store->setString("name", "old");
        store->setString("FB_ACCESSTOKEN", kToken);
        // Opened after the two writes above, which have to succeed, and kept open beside the
        // store. The triggers belong to the schema, so they also bind the store's own connection.
        RawDb raw(dbFile(dir));
        for (const char* when : {"INSERT", "UPDATE", "DELETE"})
            raw.exec((std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when
                         + " ON prefs BEGIN SELECT RAISE(ABORT, 'disk full'); END").c_str());

        EXPECT_THROW(c.write(*store), std::runtime_error);
        // Read from the same store that just failed, so a value changed in memory before the
        // database accepted it would show up here.
        EXPECT_EQ(store->getString("name"), "old");
        EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
    }
}

TEST(SqlitePrefStore, SealedValueThatNoLongerOpensReadsAsTheDefault)
{
    using Kind = SqlitePrefStore::Kind;
    struct Case {
        const char* name;
        // Runs between two openings of the store, on the closed files. It gets both the raw table
        // and the folder, because one case changes the key file and leaves the rows alone.
        std::function<void(RawDb&, const fs::path& dir)> damage;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"a ciphertext byte flipped",
            [](RawDb& db, const fs::path&) {
                std::string v = db.value("FB_ACCESSTOKEN");
                // One flipped bit with the length unchanged: the value has to be rejected by its
                // contents, as a length check would let it through.
                v.back() ^= 0x01;
                db.put("FB_ACCESSTOKEN", Kind::SealedText, v);
            },
            "FB_ACCESSTOKEN"},
        {"a nonce byte flipped",
            [](RawDb& db, const fs::path&) {
                std::string v = db.value("FB_ACCESSTOKEN");
                v.front() ^= 0x80;
                db.put("FB_ACCESSTOKEN", Kind::SealedText, v);
            },
            "FB_ACCESSTOKEN"},
        {"cut shorter than a nonce and a tag",
            [](RawDb& db, const fs::path&) {
                db.put("FB_ACCESSTOKEN", Kind::SealedText, db.value("FB_ACCESSTOKEN").substr(0, 10));
            },
            "FB_ACCESSTOKEN"},
        {"empty", [](RawDb& db, const fs::path&) { db.put("FB_ACCESSTOKEN", Kind::SealedText, ""); },
            "FB_ACCESSTOKEN"},
        {"not a blob",
            [](RawDb& db, const fs::path&) { db.exec("UPDATE prefs SET value = 42 WHERE key = 'FB_ACCESSTOKEN'"); },
            "FB_ACCESSTOKEN"},
        {"copied under another secret key",
            [](RawDb& db, const fs::path&) {
                // The bytes are intact and sealed by the right device key, but for another name.
                // They must not open here, so a sealed value has to be tied to the key it was
                // stored under.
                db.put("APPLE_ACCESSTOKEN", Kind::SealedText, db.value("FB_ACCESSTOKEN"));
            },
            "APPLE_ACCESSTOKEN"},
        {"sealed by another device key",
            [](RawDb&, const fs::path& dir) {
                // The replacement has the right length of 32 bytes, so the file itself passes as a
                // key and the mismatch shows up when a value is opened. A key file of the wrong
                // length is set aside instead, as a later test checks.
                std::ofstream(dir / SqlitePrefStore::kDeviceKeyFileName, std::ios::binary | std::ios::trunc)
                    << std::string(32, 'k');
            },
            "FB_ACCESSTOKEN"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            auto store = SqlitePrefStore::open(dir.path(), kSecrets);
            store->setString("FB_ACCESSTOKEN", kToken);
            store->setInt("EXIST_USER", 1);
        }
        {
            RawDb raw(dbFile(dir));
            c.damage(raw, dir.path());
        }
        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        // The default comes back although hasKey() is true: the row is kept and counts as present,
        // but its value cannot be read. The integer beside it must not be affected.
        EXPECT_EQ(store->getString(c.key, "<default>"), "<default>");
        EXPECT_TRUE(store->hasKey(c.key));
        EXPECT_EQ(store->getInt("EXIST_USER"), 1);
        // Stays false both when the key is missing from the list and when its entry differs, so
        // the check below covers the two failures. An unreadable value is listed with empty text.
        bool listed = false;
        for (const auto& entry : store->entries())
            if (entry.key == c.key)
                listed = entry == engine::PrefStore::Entry{c.key, false, "", 0, true};
        EXPECT_TRUE(listed);
        // The store still works for that key.
        store->setString(c.key, "fresh-token");
        EXPECT_EQ(store->getString(c.key), "fresh-token");
    }
}

TEST(SqlitePrefStore, MissingDataDirIsCreatedWithAPrivateDeviceKeyThatIsReused)
{
    TempDir root;
    // Neither "files" nor "prefs" exists yet, so open() has to create more than one level.
    fs::path dataDir = root.path() / "files" / "prefs";
    SqlitePrefStore::open(dataDir, kSecrets)->setString("APPLE_ACCESSTOKEN", kToken);

    fs::path keyFile = dataDir / SqlitePrefStore::kDeviceKeyFileName;
    struct stat st {};
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    // The mask includes the set-id and sticky bits, so the key file's mode must be exactly 0600.
    // For the database below, just the group and other bits have to be clear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat((dataDir / SqlitePrefStore::kDatabaseFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    std::string key = fileBytes(keyFile);

    EXPECT_EQ(SqlitePrefStore::open(dataDir, kSecrets)->getString("APPLE_ACCESSTOKEN"), kToken);
    // A key made anew on the second open would leave the earlier token unreadable, so the bytes
    // must be the same.
    EXPECT_EQ(fileBytes(keyFile), key);
    // Both stores above were temporaries and are closed, so SQLite's log and index files are gone
    // by now. A leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator()), 2)
        << "only the database and the key file stay behind";
}

TEST(SqlitePrefStore, OpenFailsWithRuntimeErrorOnAnUnusableFolderOrKeyFile)
{
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& root)> arrange; // returns the data dir to open
    };
    const std::vector<Case> cases = {
        {"a folder where the key file belongs",
            [](const fs::path& root) {
                // A folder is not a damaged key that can be moved aside and replaced; open() has
                // to throw.
                fs::create_directory(root / SqlitePrefStore::kDeviceKeyFileName);
                return root;
            }},
        {"a file where the data dir belongs",
            [](const fs::path& root) {
                std::ofstream(root / "taken") << "x";
                return root / "taken";
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        fs::path dataDir = c.arrange(root.path());
        EXPECT_THROW(SqlitePrefStore::open(dataDir, kSecrets), std::runtime_error);
    }
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

fs::path asideOf(const fs::path& file, int number)
{
    // Mirrors the store's naming: for prefs.sqlite3, number 1 gives prefs.sqlite3.damaged and
    // number 2 gives prefs.sqlite3.damaged.2.
    return file.string() + SqlitePrefStore::kDamagedSuffix + (number > 1 ? "." + std::to_string(number) : "");
}

// A store with a token, a plain text and an integer, closed again. Gives its entries.
std::vector<engine::PrefStore::Entry> fillStore(const TempDir& dir)
{
    auto store = SqlitePrefStore::open(dir.path(), kSecrets);
    store->setString("FB_ACCESSTOKEN", kToken);
    store->setString("UID", "uid-4711");
    store->setInt("EXIST_USER", 1);
    // Enough rows for the database to span several pages.
    for (int i = 0; i < 40; ++i)
        store->setString("filler" + std::to_string(i), std::string(200, 'f'));
    // The 40 fillers hold 8000 bytes of text, more than one 4096-byte page can take, so damage to
    // later pages has rows to hit.
    return store->entries();
}

TEST(SqlitePrefStore, DamagedDatabaseIsMovedAsideAndAFreshOneStarts)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string& whole)> damage; // the file's new bytes
    };
    // The cases fail at different depths. The cut to 100 bytes keeps SQLite's file header and
    // nothing after it, while the zeroed pages keep the file's size and its first 4096 bytes, so
    // neither the size nor the header gives that damage away.
    const std::vector<Case> cases = {
        {"cut at half", [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
        {"cut after its header", [](const std::string& whole) { return whole.substr(0, 100); }},
        {"overwritten with text",
            [](const std::string& whole) {
                std::string text;
                // Whole sentences are added until the length is reached, so the text is at most 23
                // bytes longer than the database and the file is not made shorter.
                while (text.size() < whole.size())
                    text += "this is not a database. ";
                return text;
            }},
        {"pages after the first zeroed",
            [](const std::string& whole) { return whole.substr(0, 4096) + std::string(whole.size() - 4096, '\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path db = dbFile(dir);
        const auto original = fillStore(dir);
        std::string whole = fileBytes(db);
        // Guards the cases themselves: above 12288 bytes, the half cut still keeps more than one
        // page and the zeroing has at least two pages' worth to wipe.
        ASSERT_GT(whole.size(), 3 * 4096u);
        const std::string first = c.damage(whole);
        writeFile(db, first);
        // A log and an index left beside it belong to the damaged file, not to the fresh one.
        writeFile(db.string() + "-wal", "old log");
        writeFile(db.string() + "-shm", "old index");

        {
            auto store = SqlitePrefStore::open(dir.path(), kSecrets);
            ASSERT_EQ(store->setAside().size(), 1u);
            EXPECT_EQ(store->setAside()[0].file, db);
            EXPECT_EQ(store->setAside()[0].aside, asideOf(db, 1));
            EXPECT_FALSE(store->setAside()[0].reason.empty());
            // Whatever was carried over is as it was.
            for (const auto& entry : store->entries())
                EXPECT_NE(std::find(original.begin(), original.end(), entry), original.end()) << entry.key;
            store->setString("UID", "fresh-uid");
        }
        // Compared after the store has closed: neither reading rows out of the damaged copy nor
        // writing to the fresh database may change it.
        EXPECT_EQ(fileBytes(asideOf(db, 1)), first);
        EXPECT_EQ(fileBytes(asideOf(db, 1).string() + "-wal"), "old log");
        EXPECT_TRUE(fs::exists(asideOf(db, 1).string() + "-shm"));

        {
            auto store = SqlitePrefStore::open(dir.path(), kSecrets);
            EXPECT_TRUE(store->setAside().empty()) << "the fresh database reads";
            EXPECT_EQ(store->getString("UID"), "fresh-uid");
            store->setString("FB_ACCESSTOKEN", kToken);
        }

        // The next damage keeps the first copy as it was.
        const std::string second = "second damage " + std::string(5000, 'x');
        writeFile(db, second);
        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        // Still one entry with two damaged copies in the folder: setAside() tells what this open
        // moved, not what earlier ones did.
        ASSERT_EQ(store->setAside().size(), 1u);
        EXPECT_EQ(store->setAside()[0].aside, asideOf(db, 2));
        EXPECT_EQ(fileBytes(asideOf(db, 1)), first);
        EXPECT_EQ(fileBytes(asideOf(db, 1).string() + "-wal"), "old log");
        EXPECT_EQ(fileBytes(asideOf(db, 2)), second);
        EXPECT_TRUE(store->entries().empty()) << "nothing of the second file reads";
        EXPECT_EQ(fileBytes(dir.path() / SqlitePrefStore::kDeviceKeyFileName).size(), 32u) << "the key stays";
    }
}

TEST(SqlitePrefStore, RowsOfADamagedDatabaseThatStillReadAreCarriedIntoTheFreshOne)
{
    TempDir dir;
    std::vector<engine::PrefStore::Entry> original;
    {
        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        store->setString("FB_ACCESSTOKEN", kToken);
        store->setString("UID", "uid-4711");
        store->setInt("EXIST_USER", 1);
        store->setString("PURCHASING_LIST_V3", R"({"coin_1":{"ticket":"12","transcationID":"GPA.1"}})");
        original = store->entries();
    }
    {
        // Pages of another table behind the store's own: cutting the file loses only them.
        RawDb raw(dbFile(dir));
        // 200 rows of 300 bytes make about 60000 bytes, far more than the few rows of the store,
        // so the halfway cut falls inside this table. Created last, it takes pages after those
        // already in use.
        raw.exec("CREATE TABLE junk(x)");
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                 "INSERT INTO junk SELECT randomblob(300) FROM n");
    }
    std::string whole = fileBytes(dbFile(dir));
    writeFile(dbFile(dir), whole.substr(0, whole.size() / 2));

    auto store = SqlitePrefStore::open(dir.path(), kSecrets);
    ASSERT_EQ(store->setAside().size(), 1u);
    // The whole list has to match, not just a subset as in the test before, because the cut misses
    // the store's own pages.
    EXPECT_EQ(store->entries(), original);
    EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
    EXPECT_EQ(fileBytes(asideOf(dbFile(dir), 1)), whole.substr(0, whole.size() / 2)) << "only read";
}

// The store never leaves an empty database file: a new one is made whole under another name
// first. So an empty one lost what it held, and SQLite, which would take it for a new
// database, must not see it, or it deletes the log that still holds the rows.
TEST(SqlitePrefStore, EmptyDatabaseFileIsDamageSetAsideWithItsLogWhoseRowsAreCarriedOver)
{
    struct Case {
        const char* name;
        bool withLog;     // the log of a store that held data stays beside the empty file
        bool rowsCarried; // and what it holds is read into the fresh store
    };
    const std::vector<Case> cases = {
        {"alone", false, false},
        {"beside the log that holds its rows", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path db = dbFile(dir);
        const fs::path log = db.string() + "-wal";
        std::vector<engine::PrefStore::Entry> original;
        std::string logBytes;
        {
            auto store = SqlitePrefStore::open(dir.path(), kSecrets);
            store->setString("FB_ACCESSTOKEN", kToken);
            store->setString("UID", "uid-4711");
            store->setInt("EXIST_USER", 1);
            original = store->entries();
            // What a process killed now leaves: every write is in the log, none in the file.
            logBytes = fileBytes(log);
        }
        // Closing the store removed the real log, so the bytes read before that are what the
        // second case puts back beside the emptied file.
        ASSERT_FALSE(logBytes.empty());
        writeFile(db, "");
        if (c.withLog)
            writeFile(log, logBytes);

        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        ASSERT_EQ(store->setAside().size(), 1u);
        EXPECT_EQ(store->setAside()[0].file, db);
        EXPECT_EQ(store->setAside()[0].aside, asideOf(db, 1));
        EXPECT_NE(store->setAside()[0].reason.find("empty"), std::string::npos) << store->setAside()[0].reason;
        EXPECT_TRUE(fs::exists(asideOf(db, 1)));
        EXPECT_EQ(fileBytes(asideOf(db, 1)), "");
        // In the first case no log was moved, and fileBytes() gives "" for a missing file. The
        // list of names further down makes sure that no empty one was created either.
        EXPECT_EQ(fileBytes(asideOf(db, 1).string() + "-wal"), c.withLog ? logBytes : "") << "the log kept as it was";
        if (c.rowsCarried) {
            EXPECT_EQ(store->entries(), original);
            EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
        } else {
            EXPECT_TRUE(store->entries().empty());
        }
        // This store stays open while the folder is listed, which is why its own -shm and -wal
        // files are among the expected names.
        store->setString("UID", "fresh-uid");
        EXPECT_EQ(store->getString("UID"), "fresh-uid");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"device.key", "prefs.sqlite3", "prefs.sqlite3-shm", "prefs.sqlite3-wal",
            "prefs.sqlite3.damaged"};
        // Appending keeps the expected list sorted, as this name begins with the last one in it
        // and is longer.
        if (c.withLog)
            expected.push_back("prefs.sqlite3.damaged-wal");
        EXPECT_EQ(names, expected) << "nothing of the salvage left behind";
    }
}

TEST(SqlitePrefStore, DatabaseThatCannotBeOpenedStopsTheOpenNamingItAndIsLeftAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& db)> arrange;
        bool unreadable; // made unreadable (mode 000, whoever runs the test) around the open
    };
    const std::vector<Case> cases = {
        {"a folder in its place", [](const fs::path& db) { fs::create_directory(db); }, false},
        {"no permission to read it", [](const fs::path&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Leaves a valid device key, and for the unreadable case a good database, so the path of
        // the database is the one thing that can stop the open.
        fillStore(dir);
        const fs::path db = dbFile(dir);
        if (!c.unreadable)
            fs::remove(db);
        c.arrange(db);
        const std::string before = fs::is_regular_file(db) ? fileBytes(db) : "";
        // Stays empty when open() does not throw, and the search for the path below then fails, so
        // no separate check for the exception is needed.
        std::string error;
        {
            // Held in an optional so that the folder case can go without it. The inner block ends
            // the lock before the file's bytes are compared.
            std::optional<testsupport::NoReadAccess> locked;
            if (c.unreadable)
                locked.emplace(db);
            try {
                SqlitePrefStore::open(dir.path(), kSecrets);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        EXPECT_NE(error.find(db.string()), std::string::npos) << error;
        // Being unable to open a file says nothing about its contents, so it must not be treated
        // as damage and replaced by an empty store.
        EXPECT_FALSE(fs::exists(asideOf(db, 1))) << "never replaced";
        if (c.unreadable)
            EXPECT_EQ(fileBytes(db), before);
        else
            EXPECT_TRUE(fs::is_directory(db));
    }
}

TEST(SqlitePrefStore, DamagedDeviceKeyIsMovedAsideAndWhatItSealedReadsAsAbsent)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string& key)> damage; // the key file's new bytes
    };
    // None of these is 32 bytes long: they have 0, 16, 31, 33 and 33, the text counting its line
    // break. The length is what gives the damage away, as the reason checked below says.
    const std::vector<Case> cases = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"cut at half", [](const std::string& key) { return key.substr(0, key.size() / 2); }},
        {"one byte short", [](const std::string& key) { return key.substr(0, key.size() - 1); }},
        {"one byte long", [](const std::string& key) { return key + "k"; }},
        {"overwritten with text", [](const std::string&) { return std::string("not a key at all, just some text\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path keyFile = dir.path() / SqlitePrefStore::kDeviceKeyFileName;
        fillStore(dir);
        const std::string first = c.damage(fileBytes(keyFile));
        writeFile(keyFile, first);

        {
            auto store = SqlitePrefStore::open(dir.path(), kSecrets);
            ASSERT_EQ(store->setAside().size(), 1u);
            EXPECT_EQ(store->setAside()[0].file, keyFile);
            EXPECT_EQ(store->setAside()[0].aside, asideOf(keyFile, 1));
            EXPECT_NE(store->setAside()[0].reason.find("wrong size"), std::string::npos);
            EXPECT_EQ(store->getString("FB_ACCESSTOKEN", "<default>"), "<default>") << "the player signs in again";
            // Plain values do not depend on the device key, so the database stays in place and
            // just the sealed token is lost.
            EXPECT_EQ(store->getString("UID"), "uid-4711");
            EXPECT_EQ(store->getInt("EXIST_USER"), 1);
            // Sealed with the fresh key; the next open reads it back, which works only if that key
            // was written to disk.
            store->setString("FB_ACCESSTOKEN", "fresh-token");
        }
        EXPECT_EQ(fileBytes(asideOf(keyFile, 1)), first);
        struct stat st {};
        ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 32);

        {
            auto store = SqlitePrefStore::open(dir.path(), kSecrets);
            EXPECT_TRUE(store->setAside().empty()) << "the fresh key is kept";
            EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), "fresh-token");
        }

        // The next damage keeps the first copy as it was.
        const std::string second = "second";
        writeFile(keyFile, second);
        auto store = SqlitePrefStore::open(dir.path(), kSecrets);
        ASSERT_EQ(store->setAside().size(), 1u);
        EXPECT_EQ(store->setAside()[0].aside, asideOf(keyFile, 2));
        EXPECT_EQ(fileBytes(asideOf(keyFile, 1)), first);
        EXPECT_EQ(fileBytes(asideOf(keyFile, 2)), second);
        // The token stored since then was sealed with the key that has now been damaged, so it is
        // lost in the same way as the first one.
        EXPECT_EQ(store->getString("FB_ACCESSTOKEN", "<default>"), "<default>");
        EXPECT_EQ(store->getString("UID"), "uid-4711");
    }
}

TEST(SqlitePrefStore, DamagedKeyAndDatabaseTogetherAreBothSetAside)
{
    TempDir dir;
    fillStore(dir);
    const fs::path keyFile = dir.path() / SqlitePrefStore::kDeviceKeyFileName;
    writeFile(keyFile, "short");
    writeFile(dbFile(dir), std::string(8192, 'x'));
    auto store = SqlitePrefStore::open(dir.path(), kSecrets);
    // The order is checked as well: the key file is reported first, then the database.
    ASSERT_EQ(store->setAside().size(), 2u);
    EXPECT_EQ(store->setAside()[0].file, keyFile);
    EXPECT_EQ(store->setAside()[1].file, dbFile(dir));
    EXPECT_EQ(fileBytes(asideOf(keyFile, 1)), "short");
    EXPECT_EQ(fileBytes(asideOf(dbFile(dir), 1)), std::string(8192, 'x'));
    // With both files replaced in one open, sealing has to work at once with the new key and the
    // new database.
    store->setString("FB_ACCESSTOKEN", kToken);
    EXPECT_EQ(store->getString("FB_ACCESSTOKEN"), kToken);
}

} // namespace
