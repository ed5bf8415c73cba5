#include "sdk/webview/WebViewMessage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdk {
namespace {

using Args = std::map<std::string, std::string>;

TEST(WebViewMessage, AddressesSplitIntoSchemePathAndArguments)
{
    struct Case {
        const char* url;
        const char* scheme;
        const char* path;
        Args args;
    };
    const std::vector<Case> cases = {
        {"vantrel://close", "vantrel", "close", {}},
        {"vantrel://close/", "vantrel", "close", {}},
        {"vantrel://close///", "vantrel", "close", {}},
        // Case is kept; the dispatch compares exactly.
        {"vantrel://Close", "vantrel", "Close", {}},
        {"VanTrel://close", "VanTrel", "close", {}},
        {"vantrel://purchase/?productid=coin_1&ticket=77", "vantrel", "purchase", {{"productid", "coin_1"}, {"ticket", "77"}}},
        {"vantrel://openurl?url=market%3A%2F%2Fdetails%3Fid%3Dapp", "vantrel", "openurl", {{"url", "market://details?id=app"}}},
        // Unencoded, the second "://" vanishes and the second "?" ends the arguments.
        {"vantrel://openurl?url=market://details?id=app", "vantrel", "openurl", {{"url", "marketdetails"}}},
        {"vantrel://popup_common?desc=Hello+world&btn_ok=OK", "vantrel", "popup_common", {{"desc", "Hello world"}, {"btn_ok", "OK"}}},
        {"vantrel://popup_common?desc=A&desc=B&btn_ok=OK", "vantrel", "popup_common", {{"desc", "A,B"}, {"btn_ok", "OK"}}},
        {"vantrel://popup_common?desc=&btn_ok=OK", "vantrel", "popup_common", {{"desc", ""}, {"btn_ok", "OK"}}},
        {"vantrel://x?d=A%2CB&d=C&d=", "vantrel", "x", {{"d", "A,B,C,"}}},
        // No "?" at all, or nothing after it.
        {"vantrel://goto_game", "vantrel", "goto_game", {}},
        {"vantrel://goto_game?", "vantrel", "goto_game", {}},
        {"vantrel://a/b/", "vantrel", "a/b", {}},
        {"vantrel://", "vantrel", "", {}},
        {"://close", "", "close", {}},
        // Every further "://" vanishes.
        {"vantrel://a://b?x=1", "vantrel", "ab", {{"x", "1"}}},
        {"vantrel://a?u=http://h://p", "vantrel", "a", {{"u", "httphp"}}},
        // Without "://", ":/" separates, then ":"; the same separator vanishes further on.
        {"vantrel:/close?x=1", "vantrel", "close", {{"x", "1"}}},
        {"vantrel:/a:/b", "vantrel", "ab", {}},
        {"vantrel:/a:b", "vantrel", "a:b", {}},
        // A ":" that starts no separator, after pieces already decoded.
        {"vantrel://p%20q?a=%41&t=1:2", "vantrel", "p q", {{"a", "A"}, {"t", "1:2"}}},
        {"vantrel:close?x=1", "vantrel", "close", {{"x", "1"}}},
        {"a:b:c", "a", "bc", {}},
        // Only the piece between the first and second "?" carries arguments.
        {"vantrel://x?a=1?b=2&c=3", "vantrel", "x", {{"a", "1"}}},
        // A pair without "=" is skipped; text after a further "=" is dropped.
        {"vantrel://x?flag&a=1&&", "vantrel", "x", {{"a", "1"}}},
        {"vantrel://x?a=1=2", "vantrel", "x", {{"a", "1"}}},
        {"vantrel://x?=v", "vantrel", "x", {{"", "v"}}},
        {"vantrel://x?cmd=http%3A%2F%2Fh%2Fapi%3Fa%3D1%26b%3D2", "vantrel", "x", {{"cmd", "http://h/api?a=1&b=2"}}},
        // Keys, values and the path are decoded; the scheme is not.
        {"vantrel://x?a%20b=c+d", "vantrel", "x", {{"a b", "c d"}}},
        {"vantrel://open%20url", "vantrel", "open url", {}},
        {"Van%20trel://x", "Van%20trel", "x", {}},
        // Trailing "/" go before decoding, so an encoded one stays.
        {"vantrel://a%2F/", "vantrel", "a/", {}},
        {"vantrel://x?b64=YQ%3D%3D&raw=YQ==", "vantrel", "x", {{"b64", "YQ=="}, {"raw", "YQ"}}},
        {"vantrel://x?v=%zz%4", "vantrel", "x", {{"v", "%zz%4"}}},
        {"vantrel://x?v=%E2%82%AC%20%C3%A9", "vantrel", "x", {{"v", "\xE2\x82\xAC \xC3\xA9"}}},
        {"vantrel://%ED%95%9C", "vantrel", "\xED\x95\x9C", {}},
        // More arguments than a message holds inside, out of order, repeated, and decoded into
        // more text than fits at first.
        {"vantrel://x?h=8&g=7&f=%36&e=5&d=4&c=3&b=2&a=1&a=%FF%FF&i=9&a=+", "vantrel", "x",
         {{"a", "1,\xEF\xBF\xBD\xEF\xBF\xBD, "}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"},
          {"g", "7"}, {"h", "8"}, {"i", "9"}}},
        {"vantrel://a%20long%20path%20decoded?k%31=a%20long%20value%20decoded&k%30=%E2%82%AC%E2%82%AC%E2%82%AC",
         "vantrel", "a long path decoded", {{"k0", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"}, {"k1", "a long value decoded"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<WebViewMessage> message = parseWebViewMessage(c.url);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->scheme, c.scheme);
        EXPECT_EQ(message->path, c.path);
        EXPECT_EQ(message->args, c.args);
    }
}

TEST(WebViewMessage, AnAddressWithoutAnySeparatorIsNoMessage)
{
    // The three separators all contain a colon, so text without one has no scheme. Neither a query
    // part nor a bare "//" makes up for that.
    for (const char* url : {"", "vantrel", "close?x=1", "vantrel//close"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(parseWebViewMessage(url), std::nullopt);
    }
}

TEST(WebViewMessage, AReusedMessageKeepsNothingOfTheLastOne)
{
    WebViewMessage message;
    ASSERT_TRUE(parseWebViewMessage("vantrel://ad_isloaded?id=A&type=1", message));
    // Has one argument where the last address had two, under another key, so a leftover id or type
    // would break the equality. The third address has none at all.
    ASSERT_TRUE(parseWebViewMessage("logevent://log_firebase/?name=x", message));
    EXPECT_EQ(message, (WebViewMessage{"logevent", "log_firebase", {{"name", "x"}}}));
    ASSERT_TRUE(parseWebViewMessage("vantrel://close", message));
    EXPECT_EQ(message, (WebViewMessage{"vantrel", "close", {}}));
}

TEST(WebViewMessage, ArgumentsAreFoundByKeyAndIteratedInKeyOrder)
{
    // The keys are given out of order, and desc has an empty value, which must still count as
    // present.
    auto message = parseWebViewMessage("vantrel://x?type=1&id=A&desc=&z=%41");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->args.at("id"), "A");
    EXPECT_EQ(message->args.find("type")->second, "1");
    EXPECT_TRUE(message->args.contains("desc"));
    EXPECT_FALSE(message->args.contains("absent"));
    EXPECT_EQ(message->args.find("absent"), message->args.end());
    // A missing key throws instead of giving an empty value, so a handler that reads an optional
    // argument has to use find or contains first.
    EXPECT_THROW((void)message->args.at("absent"), std::out_of_range);
    std::vector<std::string> keys;
    // Sorted by key: the address gives type, id, desc, z and the loop sees desc, id, type, z.
    for (const auto& [key, value] : message->args)
        keys.push_back(std::string(key) + "=" + std::string(value));
    EXPECT_EQ(keys, (std::vector<std::string>{"desc=", "id=A", "type=1", "z=A"}));
}

// Whether the text lies inside the buffer.
bool within(std::string_view text, const std::string& buffer)
{
    // The built-in comparison of pointers into unrelated buffers has no specified result;
    // std::less_equal gives a total order, so a view that lies elsewhere reliably fails the test.
    std::less_equal<const char*> le;
    return le(buffer.data(), text.data()) && le(text.data() + text.size(), buffer.data() + buffer.size());
}

TEST(WebViewMessage, AMessageParsedInPlaceViewsItsAddressAndACopyOwnsItsText)
{
    // A named string, because the message will view its characters and it is overwritten on
    // purpose further down.
    std::string url = "vantrel://ad_isloaded?id=A&type=1&desc=a+b";
    WebViewMessage message;
    ASSERT_TRUE(parseWebViewMessage(url, message));
    // Nothing is copied that decoding leaves as it is.
    EXPECT_TRUE(within(message.scheme, url));
    EXPECT_TRUE(within(message.path, url));
    EXPECT_TRUE(within(message.args.find("id")->first, url));
    EXPECT_TRUE(within(message.args.at("type"), url));
    // The plus sign becomes a space, so the decoded "a b" is not in the address and must be stored
    // elsewhere.
    EXPECT_FALSE(within(message.args.at("desc"), url));

    const WebViewMessage expected{"vantrel", "ad_isloaded", {{"id", "A"}, {"type", "1"}, {"desc", "a b"}}};
    // The five messages made from here on must each hold their own text, since both url and
    // message are overwritten before the comparison.
    WebViewMessage copied = message;
    WebViewMessage assigned;
    assigned = message;
    WebViewMessage moved = WebViewMessage(message);
    std::vector<WebViewMessage> records{message};
    std::optional<WebViewMessage> parsed = parseWebViewMessage(url);
    // The address and the message's own text both overwritten.
    url.assign(url.size(), 'x');
    // Escapes in the path, key and value make this parse produce decoded text of its own, so a
    // copy still viewing the message's earlier decoded text would no longer compare equal.
    ASSERT_TRUE(parseWebViewMessage("%71:%72?%73=%74+%75%76%77%78%79%7A%7A%7A%7A%7A", message));
    for (const WebViewMessage* kept : {&copied, &assigned, &moved, &records[0], &*parsed})
        EXPECT_EQ(*kept, expected);
}

TEST(WebViewMessage, ASmallMessageCopiedOwnsItsTextToo)
{
    // Short enough to sit inside the string objects themselves.
    WebViewMessage original;
    // The scheme is not decoded and stays "%61"; the path, key and value become b, c and d.
    ASSERT_TRUE(parseWebViewMessage("%61:%62?%63=%64", original));
    // Text kept inside a string object moves to a new place with each copy, so views carried over
    // unchanged would still point into original.
    WebViewMessage copy = original;
    // Has the same shape and lengths as the first address, so it would show through in a copy that
    // shares storage with original.
    ASSERT_TRUE(parseWebViewMessage("%7A:%7A?%7A=%7A", original));
    EXPECT_EQ(copy, (WebViewMessage{"%61", "b", {{"c", "d"}}}));
    EXPECT_EQ(original, (WebViewMessage{"%7A", "z", {{"z", "z"}}}));
}

// Parsing in place over a temporary string would leave the message viewing freed text.
template<typename S>
concept ParsesInPlace = requires(S&& url, WebViewMessage& message) { parseWebViewMessage(std::forward<S>(url), message); };
static_assert(!ParsesInPlace<std::string>);
// A const temporary can still bind to a const reference, so refusing only the plain temporary
// would leave this way in.
static_assert(!ParsesInPlace<const std::string>);
static_assert(ParsesInPlace<std::string&>);
static_assert(ParsesInPlace<const std::string&>);
// A view or a pointer owns nothing, so its lifetime cannot be checked here; the caller has to keep
// the text alive as long as the message.
static_assert(ParsesInPlace<std::string_view>);
static_assert(ParsesInPlace<const char*>);

TEST(UrlDecoding, PercentAndPlusBecomeBytesReadAsUtf8)
{
    struct Case {
        const char* text;
        const char* decoded;
    };
    // An escape needs two hex digits, otherwise its percent sign stays: in "%%41" the first sign
    // is kept and "%41" gives A. For broken UTF-8, E2 82 is one unfinished sequence and gives one
    // U+FFFD, while C0 AF gives two, as C0 can start nothing and AF cannot stand alone. Some
    // literals are split because a hex escape would otherwise swallow a following A or a as
    // another digit.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", ""},
        {"a+b", "a b"},
        {"a%2Bb", "a+b"},
        {"%41%62%7e", "Ab~"},
        {"100%", "100%"},
        {"%%41", "%A"},
        {"%g1%1", "%g1%1"},
        {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
        {"%F0%9F%8E%B0", "\xF0\x9F\x8E\xB0"},
        // Broken UTF-8 reads as U+FFFD, one per maximal broken piece.
        {"%FF", "\xEF\xBF\xBD"},
        {"a%E2%82", "a\xEF\xBF\xBD"},
        {"%E2%82%41", "\xEF\xBF\xBD" "A"},
        {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Raw bytes only get that reading when there is something to decode.
        {"caf\xC3\xA9+x", "caf\xC3\xA9 x"},
        {"\xFF" "a+", "\xEF\xBF\xBD" "a "},
        {"\xFF" "a", "\xFF" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeUrlComponent(c.text), c.decoded);
    }
}

} // namespace
} // namespace sdk
