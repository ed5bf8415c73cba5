/*
 * Runs the same tests against the in-memory and the SQLite preference store, so that both keep to
 * one behaviour. Each test asks the fixture for a store, writes through the PrefStore interface
 * and compares what the reads or the listing then give. The read test is driven by a table whose
 * rows hold the writes to make, the key to read and the value expected there. The SQLite store is
 * also closed and opened again, so the fixture's folder is the state that links one open to the
 * next, and the read test empties it before each row.
 */
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <ostream>

namespace engine {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry;
// elsewhere a failed comparison would not use it. Keys are printed in quotes, which makes trailing
// spaces visible.
void PrintTo(const PrefStore::Entry& entry, std::ostream* os)
{
    *os << "{" << testing::PrintToString(entry.key) << ", " << (entry.isInt ? "int " : "text ")
        << (entry.isInt ? std::to_string(entry.number) : testing::PrintToString(entry.text))
        << (entry.secret ? ", secret" : "") << "}";
}

} // namespace engine

namespace {

using engine::MemoryPrefStore;
using engine::PrefStore;
using engine::SqlitePrefStore;

const std::set<std::string> kSecrets = {"FB_ACCESSTOKEN", "APPLE_ACCESSTOKEN"};

enum class Backend { Memory, Sqlite };

void PrintTo(Backend backend, std::ostream* os)
{
    *os << (backend == Backend::Memory ? "Memory" : "Sqlite");
}

// The same rules hold for both stores; the SQLite one must also keep them across a reopen.
class PrefStoreContract : public testing::TestWithParam<Backend> {
protected:
    // The in-memory store starts empty at each call, while the SQLite one finds what an earlier
    // store left in m_dir. That is why the reopen check runs for SQLite alone.
    std::unique_ptr<PrefStore> open()
    {
        if (GetParam() == Backend::Memory)
            return std::make_unique<MemoryPrefStore>(kSecrets);
        return SqlitePrefStore::open(m_dir.path(), kSecrets);
    }

    prefs_test::TempDir m_dir;
};

// At most one of text and number is set, as a key holds a single type; with both empty the key
// must be absent. A text of "" still counts as set.
struct ReadCase {
    const char* name;
    std::function<void(PrefStore&)> arrange;
    std::string key;
    std::optional<std::string> text; // empty: reads of text give the default
    std::optional<int32_t> number;   // empty: reads of an int give the default
};

// Derives the expected result of each read from the row. With number 1 and no text, getString must
// give "<default>", getInt must give 1 and hasKey must be true.
void expectReads(PrefStore& store, const ReadCase& c)
{
    // The defaults passed here are values that no row stores, so a fallback cannot be mistaken for
    // a stored value.
    EXPECT_EQ(store.getString(c.key, "<default>"), c.text.value_or("<default>"));
    EXPECT_EQ(store.getInt(c.key, -7), c.number.value_or(-7));
    EXPECT_EQ(store.hasKey(c.key), c.text.has_value() || c.number.has_value());
    // Without a default argument the reads fall back to "" and 0, which shows only where the type
    // asked for is not stored.
    if (!c.text) {
        EXPECT_EQ(store.getString(c.key), "");
    }
    if (!c.number) {
        EXPECT_EQ(store.getInt(c.key), 0);
    }
}

TEST_P(PrefStoreContract, ReadsFollowTheLastWriteOfEachExactKey)
{
    // Without an explicit length the string would end at the NUL and hold just "a".
    const std::string nulAndUtf8("a\0b \xED\x95\x9C\xEA\xB5\xAD", 9);
    const std::vector<ReadCase> cases = {
        {"absent key reads the defaults", [](PrefStore&) {}, "app_first_launch", {}, {}},
        {"a text reads back; an int read of it gives the default",
            [](PrefStore& s) { s.setString("UID", "u-1001"); }, "UID", "u-1001", {}},
        {"an int reads back; a text read of it gives the default",
            [](PrefStore& s) { s.setInt("EXIST_USER", 1); }, "EXIST_USER", {}, 1},
        {"writing an int over a text changes the type",
            [](PrefStore& s) {
                s.setString("JS_CACHE_CLEAR", "1");
                s.setInt("JS_CACHE_CLEAR", 0);
            },
            "JS_CACHE_CLEAR", {}, 0},
        {"writing a text over an int changes the type",
            [](PrefStore& s) {
                s.setInt("us", 3);
                s.setString("us", "ko");
            },
            "us", "ko", {}},
        {"the language is stored under the key us", [](PrefStore& s) { s.setString("us", "ja"); }, "us",
            "ja", {}},
        {"JS_VERSION without its eight spaces is another key",
            [](PrefStore& s) { s.setString("JS_VERSION        ", "2.0.1"); }, "JS_VERSION", {}, {}},
        {"JS_VERSION with eight spaces is another key than the bare one",
            [](PrefStore& s) {
                s.setString("JS_VERSION        ", "2.0.1");
                s.setString("JS_VERSION", "9.9.9");
            },
            "JS_VERSION        ", "2.0.1", {}},
        {"a bare JS_VERSION is not found under the spaced key",
            [](PrefStore& s) { s.setString("JS_VERSION", "2.0.1"); }, "JS_VERSION        ", {}, {}},
        {"a deleted key is absent",
            [](PrefStore& s) {
                s.setString("PURCHASING_LIST", "[]");
                s.deleteKey("PURCHASING_LIST");
            },
            "PURCHASING_LIST", {}, {}},
        {"deleting a key never written does nothing",
            [](PrefStore& s) {
                s.setInt("app_first_launch", 1);
                s.deleteKey("LINE_LOGIN_SYNC_MARKING");
            },
            "app_first_launch", {}, 1},
        {"an empty text is a value, not an absent key", [](PrefStore& s) { s.setString("APPLE_NAME", ""); },
            "APPLE_NAME", "", {}},
        {"the smallest int", [](PrefStore& s) { s.setInt("PUSH", std::numeric_limits<int32_t>::min()); },
            "PUSH", {}, std::numeric_limits<int32_t>::min()},
        {"the largest int", [](PrefStore& s) { s.setInt("NOTI", std::numeric_limits<int32_t>::max()); },
            "NOTI", {}, std::numeric_limits<int32_t>::max()},
        {"a text with a NUL and UTF-8 keeps every byte",
            [&](PrefStore& s) { s.setString("TICKET_LIST", nulAndUtf8); }, "TICKET_LIST", nulAndUtf8, {}},
        {"a text under a secret key reads back",
            [](PrefStore& s) { s.setString("FB_ACCESSTOKEN", "EAAB-token"); }, "FB_ACCESSTOKEN", "EAAB-token",
            {}},
        {"a text over a secret changes it",
            [](PrefStore& s) {
                s.setString("FB_ACCESSTOKEN", "old-token");
                s.setString("FB_ACCESSTOKEN", "new-token");
            },
            "FB_ACCESSTOKEN", "new-token", {}},
        {"an int under a secret key reads back", [](PrefStore& s) { s.setInt("FB_ACCESSTOKEN", 5); },
            "FB_ACCESSTOKEN", {}, 5},
        {"a deleted secret is absent",
            [](PrefStore& s) {
                s.setString("APPLE_ACCESSTOKEN", "apple-token");
                s.deleteKey("APPLE_ACCESSTOKEN");
            },
            "APPLE_ACCESSTOKEN", {}, {}},
    };

    // The rows share m_dir, so leftovers must go first: the row that expects no value under the
    // spaced JS_VERSION key follows one that writes it. The previous store is already destroyed
    // here, as it lives inside the loop body.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            std::filesystem::remove_all(entry.path());
        auto store = open();
        c.arrange(*store);
        expectReads(*store, c);
        if (GetParam() == Backend::Sqlite) {
            SCOPED_TRACE("after reopening");
            // Assigning alone would open the second store while the first still exists. The reset
            // closes the first, so these reads have to come from the files.
            store.reset();
            store = open();
            expectReads(*store, c);
        }
    }
}

TEST_P(PrefStoreContract, EntriesListEveryValueInKeyOrderWithSecretsFlagged)
{
    auto store = open();
    store->setString("us", "ko");
    store->setInt("EXIST_USER", 1);
    store->setString("FB_ACCESSTOKEN", "EAAB-token");
    store->setString("APPLE_NAME", "");
    store->setString("JS_VERSION        ", "2.0.1");
    store->setString("JS_VERSION", "1.0.0");
    store->setInt("JS_VERSION", 4); // replaces the text

    // Keys sort by their bytes: "JS_VERSION" comes before the same name with spaces, as a prefix
    // sorts first, and "us" comes last because lower-case letters follow upper-case ones. The
    // fields are key, isInt, text, number and secret, and the unused one of text and number stays
    // "" or 0.
    const std::vector<PrefStore::Entry> expected = {
        {"APPLE_NAME", false, "", 0, false},
        {"EXIST_USER", true, "", 1, false},
        {"FB_ACCESSTOKEN", false, "EAAB-token", 0, true},
        {"JS_VERSION", true, "", 4, false},
        {"JS_VERSION        ", false, "2.0.1", 0, false},
        {"us", false, "ko", 0, false},
    };
    EXPECT_EQ(store->entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Stores, PrefStoreContract, testing::Values(Backend::Memory, Backend::Sqlite),
    [](const testing::TestParamInfo<Backend>& info) {
        // GoogleTest appends this to the test's name, so it may hold only letters, digits and
        // underscores, and must differ between the two backends.
        return info.param == Backend::Memory ? std::string("Memory") : std::string("Sqlite");
    });

} // namespace
