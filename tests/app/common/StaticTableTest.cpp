/*
 * Pins down what StaticTable and its StaticText keys promise: entries stay in first-insertion
 * order and at fixed addresses, and a key either owns its bytes or views a document. Viewed
 * documents stay alive through the tables that keep them, which the second test follows across
 * copy, move and clear.
 */
#include "app/common/StaticTable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Table = StaticTable<int>;

std::vector<std::string> keysOf(const Table& table)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : table)
        keys.push_back(key);
    return keys;
}

TEST(StaticTableTest, WalksInFirstInsertionOrderAndKeepsEntriesPutWhileItGrows)
{
    Table table;
    table["zeta"] = 1;
    table.emplace("alpha", 2);
    EXPECT_FALSE(table.try_emplace("zeta", 9).second) << "an existing key keeps its value and place";
    // The reference is taken before 1000 more entries go in, so the later write through it shows
    // whether growth moved the entry.
    int& kept = table["alpha"];
    const int* keptAt = &kept;
    for (int i = 0; i < 1000; ++i)
        table["k" + std::to_string(i)] = i;
    kept = 42;
    EXPECT_EQ(&table.at("alpha"), keptAt) << "entries never move";
    EXPECT_EQ(table.at("alpha"), 42);
    EXPECT_EQ(table.at("k999"), 999);
    EXPECT_EQ(table.find("absent"), table.end());
    EXPECT_THROW(table.at("absent"), std::out_of_range);
    // zeta and alpha plus k0 to k999 make 1002 entries, so k999 sits at index 1001.
    EXPECT_EQ(table.size(), 1002u);
    std::vector<std::string> keys = keysOf(table);
    ASSERT_EQ(keys.size(), 1002u);
    EXPECT_EQ(keys[0], "zeta");
    EXPECT_EQ(keys[1], "alpha");
    EXPECT_EQ(keys[2], "k0");
    EXPECT_EQ(keys[1001], "k999");
}

TEST(StaticTableTest, ViewsOfADocumentLiveAsLongAsATableThatKeepsIt)
{
    auto document = std::make_shared<std::string>("alpha beta");
    std::weak_ptr<const void> watched = document;
    Table table;
    table.reserve(2);
    table.try_emplace(StaticText::view(std::string_view(*document).substr(0, 5)), 1);
    table.try_emplace(StaticText::view(std::string_view(*document).substr(6)), 2);
    // From here the tables hold the only strong references, so the weak pointer expires when the
    // last table lets go.
    table.keep(std::move(document));

    Table copy = table;
    table = Table();
    EXPECT_FALSE(watched.expired()) << "the copy keeps the document";
    EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_FALSE(copy.begin()->first.owned()) << "a copied view still views the document";

    Table moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.at("beta"), 2);
    // The move passed the document on to this table, and clearing it releases the last reference.
    moved.clear();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(moved.find("beta"), moved.end());
}

TEST(StaticTableTest, TextsMadeFromStringsOwnACopy)
{
    std::string source = "placement";
    StaticText owned = source;
    StaticText view = StaticText::view(source);
    StaticText ownedCopy = owned;
    StaticText viewCopy = view;
    // Both words have nine letters, so the new text lands in the same buffer and the nine-byte
    // view reads it whole.
    source.assign("overwrite");
    EXPECT_EQ(owned, "placement");
    EXPECT_EQ(ownedCopy, "placement");
    EXPECT_NE(ownedCopy.data(), owned.data()) << "a copy of an owned text owns its own bytes";
    EXPECT_EQ(viewCopy, "overwrite") << "a view follows its document";
    EXPECT_EQ(std::string(ownedCopy) + "!", "placement!");
}

} // namespace
} // namespace vantrel
