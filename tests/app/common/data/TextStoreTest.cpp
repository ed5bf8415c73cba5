#include "app/common/data/TextStore.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Every kept text stays as it was while later ones fill new blocks, one larger than a block
// included; clear() starts again in the first block.
TEST(TextStore, KeptTextsStayValidAsTheStoreGrows)
{
    TextStore store(64);
    std::vector<std::pair<std::string_view, std::string>> kept;
    for (int i = 0; i < 500; ++i) {
        std::string text(std::size_t(i % 37), char('a' + i % 26));
        if (i == 250)
            text = std::string(10000, 'z');
        kept.emplace_back(store.keep(text), text);
    }
    for (const auto& [view, text] : kept)
        ASSERT_EQ(view, text);
    EXPECT_TRUE(store.keep("").empty());

    const char* first = kept[1].first.data();
    store.clear();
    std::string_view again = store.keep("again");
    EXPECT_EQ(again, "again");
    EXPECT_EQ(again.data(), first) << "the first block is used again";
}

} // namespace
} // namespace vantrel
