/*
 * Checks UTF-8 validation and repair from one table of byte strings. A row goes through isUtf8 and
 * then through appendUtf8Repaired under both rules, so the verdict and the number of replacement
 * characters are pinned together. The rows cover valid text, cut sequences, overlong forms, a
 * surrogate, a value past the Unicode limit and a stray continuation byte.
 */
#include "engine/text/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* R = "\xEF\xBF\xBD"; // U+FFFD

std::string repaired(std::string_view bytes, engine::Utf8Repair rule)
{
    std::string out;
    engine::appendUtf8Repaired(out, bytes, rule);
    return out;
}

// The two rules agree on whole bytes and part only on a cut sequence.
TEST(Utf8Test, brokenSequencesAreReplacedByTheRuleGiven)
{
    struct Case {
        std::string bytes;
        bool valid;
        std::string eachByte;
        std::string maximalSubpart;
    };
    // E2 82 followed by A shows the difference: EachByte writes one R for E2 and one for 82,
    // MaximalSubpart writes a single R for the cut pair, and both keep the A. That literal is
    // split because a hex escape takes in any hex digits that follow it, so \x82 and A would
    // merge.
    const Case cases[] = {
        {"a\xC3\xA9" "\xF0\x9F\x8E\xB0", true, "a\xC3\xA9" "\xF0\x9F\x8E\xB0", "a\xC3\xA9" "\xF0\x9F\x8E\xB0"},
        {"\xEF\xBF\xBD", true, R, R},
        {"\xFF", false, R, R},
        {"\xE2\x82" "A", false, std::string(R) + R + "A", std::string(R) + "A"},
        {"a\xF0\x9F\x8E", false, std::string("a") + R + R + R, std::string("a") + R},
        {"\xC0\xAF", false, std::string(R) + R, std::string(R) + R}, // overlong
        {"\xE0\x80\x80", false, std::string(R) + R + R, std::string(R) + R + R}, // overlong
        {"\xED\xA0\x80", false, std::string(R) + R + R, std::string(R) + R + R}, // a surrogate
        {"\xF4\x90\x80\x80", false, std::string(R) + R + R + R, std::string(R) + R + R + R}, // above U+10FFFF
        {"\x80" "b", false, std::string(R) + "b", std::string(R) + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(engine::isUtf8(c.bytes), c.valid);
        EXPECT_EQ(repaired(c.bytes, engine::Utf8Repair::EachByte), c.eachByte);
        EXPECT_EQ(repaired(c.bytes, engine::Utf8Repair::MaximalSubpart), c.maximalSubpart);
    }
}

} // namespace
