/*
 * Checks the text helpers of the pages one by one: strict Base64 decoding, splitting a query
 * without decoding it, percent decoding, and the escaping for HTML and for JSON inside a script
 * element. Splitting and decoding are separate steps, so a Base64 value can keep its plus signs.
 */
#include "gamehost/PageText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gamehost {
namespace {

TEST(PageText, Base64DecodesStandardTextWithPaddingAndRefusesAnythingElse)
{
    struct Case {
        const char* text;
        // Empty text decodes to an empty string, while nullopt stands for a refusal, so the two
        // stay apart.
        std::optional<std::string> decoded;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"R1VFU1Q=", "GUEST"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"Pj4+", ">>>"},
        {"Pz8/", "???"},
        {"7ZWc6rWt", "한국"},
        {"YQ", std::nullopt},     // no padding
        {"YQ=", std::nullopt},
        {"Y===", std::nullopt},
        {"YQ==YQ==", std::nullopt}, // padding inside
        {"Pj4-", std::nullopt},   // URL-safe alphabet
        {"R1VF U1Q=", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decode(c.text), c.decoded);
    }
}

TEST(PageText, RawQueryKeepsValuesAsSent)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The split is at the first "=", so x=a=b gives "a=b". Empty pieces between ampersands vanish,
    // but a bare name and a bare value are kept.
    EXPECT_EQ(splitRawQuery("&appid=1&name=PGI+QW5u==&&flag&x=a=b&=v"),
              (Pairs{{"appid", "1"}, {"name", "PGI+QW5u=="}, {"flag", ""}, {"x", "a=b"}, {"", "v"}}));
    EXPECT_TRUE(splitRawQuery("").empty());
}

TEST(PageText, QueryDecodingTurnsEscapesAndPlusIntoText)
{
    // A raw plus becomes a space and %2B a plus; incomplete or non-hex escapes stay as written.
    EXPECT_EQ(queryDecode("a%20b+c%2B%e2%82%ac"), "a b c+€");
    EXPECT_EQ(queryDecode("100%"), "100%");
    EXPECT_EQ(queryDecode("%zz%4"), "%zz%4");
}

TEST(PageText, EscapesKeepMarkupAndScriptClosed)
{
    EXPECT_EQ(htmlEscape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // Only "</" is changed, and JSON reads "\/" as a plain slash, so the value stays the same.
    EXPECT_EQ(scriptJson(R"(["</script>","a</b","<"])"), R"(["<\/script>","a<\/b","<"])");
}

} // namespace
} // namespace gamehost
