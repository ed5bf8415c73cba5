/*
 * Checks how single characters are read as hex digits: 0 to 15 for a digit and -1 for anything
 * else, with the default case rule and with lower case alone.
 */
#include "engine/text/Hex.hpp"

#include <gtest/gtest.h>

namespace {

using engine::HexCase;
using engine::hexDigitValue;

TEST(HexDigitValue, ReadsDigitsAndTheLettersAskedFor)
{
    struct Case {
        char c;
        // Without a case argument 'A' reads as 10; with HexCase::Lower it is -1.
        int either;
        int lower;
    };
    const Case cases[] = {
        {'0', 0, 0}, {'9', 9, 9}, {'a', 10, 10}, {'f', 15, 15}, {'A', 10, -1}, {'F', 15, -1},
        // The neighbours of each range.
        {'/', -1, -1}, {':', -1, -1}, {'`', -1, -1}, {'g', -1, -1}, {'@', -1, -1}, {'G', -1, -1},
        {'\0', -1, -1}, {'\xff', -1, -1}, {' ', -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.c));
        EXPECT_EQ(hexDigitValue(c.c), c.either);
        EXPECT_EQ(hexDigitValue(c.c, HexCase::Lower), c.lower);
    }
    static_assert(hexDigitValue('c') == 12, "usable at compile time");
}

} // namespace
