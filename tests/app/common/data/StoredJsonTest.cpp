#include "app/common/data/StoredJson.hpp"

#include "engine/prefs/PrefStore.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct StoredJsonTest : ::testing::Test {
    engine::MemoryPrefStore store;
    StoredJsonTest() { engine::setPrefs(&store); }
    ~StoredJsonTest() override { engine::setPrefs(nullptr); }
};

TEST_F(StoredJsonTest, ReadsWhatWasWritten)
{
    EXPECT_FALSE(readStoredJson("LIST").has_value());
    writeStoredJson("LIST", {{"a", 1}});
    EXPECT_EQ(store.getString("LIST"), "{\"a\":1}");
    EXPECT_EQ(readStoredJson("LIST").value(), nlohmann::ordered_json({{"a", 1}}));
}

TEST_F(StoredJsonTest, UnreadableTextIsKeptAsideNeverOverwritten)
{
    store.setString("LIST", "{broken");
    EXPECT_FALSE(readStoredJson("LIST").has_value());
    EXPECT_FALSE(store.hasKey("LIST"));
    EXPECT_EQ(store.getString("LIST.unreadable"), "{broken");

    store.setString("LIST", "[also broken");
    EXPECT_FALSE(readStoredJson("LIST").has_value());
    EXPECT_EQ(store.getString("LIST.unreadable"), "{broken");
    EXPECT_EQ(store.getString("LIST.unreadable.2"), "[also broken");
}

} // namespace
} // namespace vantrel
