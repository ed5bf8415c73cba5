/*
 * Checks that splitting a query leaves its values encoded, and that decoding them is a separate
 * step.
 */
#include "gamehost/PageText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gamehost {
namespace {

TEST(PageText, RawQueryKeepsValuesAsSent)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Empty pieces between ampersands are dropped, and only the first "=" of a piece splits it, so
    // "x=a=b" keeps "a=b".
    EXPECT_EQ(splitRawQuery("&appid=1&name=PGI+QW5u==&&flag&x=a=b&=v"),
              (Pairs{{"appid", "1"}, {"name", "PGI+QW5u=="}, {"flag", ""}, {"x", "a=b"}, {"", "v"}}));
    EXPECT_TRUE(splitRawQuery("").empty());
}

TEST(PageText, QueryDecodingTurnsEscapesAndPlusIntoText)
{
    EXPECT_EQ(queryDecode("a%20b+c%2B%e2%82%ac"), "a b c+€");
    EXPECT_EQ(queryDecode("100%"), "100%");
    // An escape without two hex digits stays as it was sent.
    EXPECT_EQ(queryDecode("%zz%4"), "%zz%4");
}

} // namespace
} // namespace gamehost
