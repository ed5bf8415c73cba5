#include "app/common/data/StaticTable.hpp"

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
    table.keep(std::move(document));

    Table copy = table;
    table = Table();
    EXPECT_FALSE(watched.expired()) << "the copy keeps the document";
    EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_FALSE(copy.begin()->first.owned()) << "a copied view still views the document";

    Table moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.at("beta"), 2);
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
    source.assign("overwrite");
    EXPECT_EQ(owned, "placement");
    EXPECT_EQ(ownedCopy, "placement");
    EXPECT_NE(ownedCopy.data(), owned.data()) << "a copy of an owned text owns its own bytes";
    EXPECT_EQ(viewCopy, "overwrite") << "a view follows its document";
    EXPECT_EQ(std::string(ownedCopy) + "!", "placement!");
}

// A field is absent or a text in the space of one text: absence must go across every copy,
// move and assignment, and an owned text stays owned.
TEST(StaticFieldTest, AbsenceAndTextsGoAcrossCopiesAndMoves)
{
    static_assert(sizeof(StaticField) == 16 && sizeof(StaticText) == 16);
    auto make = [](bool present, bool owned) {
        static const std::string document = "viewed";
        if (!present)
            return StaticField();
        return owned ? StaticField(std::string("owned")) : StaticField(StaticText::view(document));
    };
    struct Case {
        const char* name;
        StaticField (*pass)(StaticField&);
    };
    const Case cases[] = {
        {"copied", [](StaticField& f) { return StaticField(f); }},
        {"moved", [](StaticField& f) { return StaticField(std::move(f)); }},
        {"copy-assigned", [](StaticField& f) {
             StaticField to = "before";
             to = f;
             return to;
         }},
        {"move-assigned", [](StaticField& f) {
             StaticField to = "before";
             to = std::move(f);
             return to;
         }},
    };
    for (const Case& c : cases) {
        for (bool present : {false, true}) {
            for (bool owned : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (present ? (owned ? " owned" : " view") : " absent"));
                StaticField from = make(present, owned);
                StaticField to = c.pass(from);
                EXPECT_EQ(to.has_value(), present);
                EXPECT_EQ(to, make(present, owned));
                if (present) {
                    EXPECT_EQ(to->owned(), owned);
                }
            }
        }
    }
    StaticField absent;
    EXPECT_NE(absent, "") << "absent is unequal to every text";
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_EQ(absent.value_or("none"), "none");
    EXPECT_EQ(StaticField(""), "");
    StaticField text = "x";
    text.reset();
    EXPECT_FALSE(text);

    StaticText owner = StaticText::copy("kept");
    StaticText taken(std::move(owner));
    EXPECT_TRUE(taken.owned()) << "a moved text takes its bytes along";
    EXPECT_EQ(taken, "kept");
    EXPECT_TRUE(owner.empty());
}

} // namespace
} // namespace vantrel
