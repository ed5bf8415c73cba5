/*
 * Pins down the exact script text handed to the page's functions and the lookup of arguments in a
 * web view message. Strings are compared whole, so a changed space, quote or semicolon fails a
 * test.
 */
#include "app/common/page/MessageArgs.hpp"
#include "app/common/page/ScriptCall.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ScriptCall, RawValuesCannotEndTheirArgument)
{
    struct Case {
        std::string raw, written;
    };
    // Only backslash, single quote, LF and CR are escaped; double quotes, tabs and UTF-8 bytes
    // pass unchanged. A backslash followed by a quote becomes four characters: escaping quotes
    // first and backslashes after would double the added backslash and let the quote end the
    // argument.
    const Case cases[] = {
        {"plain text 123", "plain text 123"},
        {"", ""},
        {"it's", "it\\'s"},
        {"back\\slash", "back\\\\slash"},
        {"line\nbreak", "line\\nbreak"},
        {"carriage\rreturn", "carriage\\rreturn"},
        {"\\'", "\\\\\\'"},
        {"'); alert(1); ('", "\\'); alert(1); (\\'"},
        {"\"double\" \t tab \xC3\xA9", "\"double\" \t tab \xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(escapeScriptString(c.raw), c.written);
        EXPECT_EQ(scriptCall("f", {c.raw}), "f('" + c.written + "');");
    }
}

TEST(ScriptCall, ArgumentFormsOfThePageFunctions)
{
    EXPECT_EQ(scriptCall("ReqArdoToWebMsg", {"keydown", "27"}), "ReqArdoToWebMsg('keydown', '27');");
    EXPECT_EQ(scriptCall("adLoadCallback", {"A", "0", ""}), "adLoadCallback('A', '0', '');");
    EXPECT_EQ(scriptCallNoSpace("deeplinkResultCallbackV2", {"a", "b"}), "deeplinkResultCallbackV2('a','b');");
    EXPECT_EQ(scriptCallNoSpace("deeplinkResultCallbackV2", {"", ""}), "deeplinkResultCallbackV2('','');");
    // The bare form leaves out the quotes, so the page receives the number 1 and not the string
    // '1'.
    EXPECT_EQ(scriptCallBare("adIsLoadedCallback", "1"), "adIsLoadedCallback(1);");
    EXPECT_EQ(scriptCall("adShowCallback", {"1"}), "adShowCallback('1');");
    EXPECT_EQ(scriptCall("ping", {}), "ping();");
}

TEST(MessageArgs, AbsentKeyThrowsAndEmptyValueIsAValue)
{
    sdk::WebViewMessage message{"vantrel", "popup_common", {{"desc", ""}}};
    EXPECT_EQ(arg(message, "desc"), "");
    EXPECT_EQ(findArg(message, "btn_ok"), nullptr);
    // Caught by hand because the key and the message text are checked too, not just the type.
    try {
        (void)arg(message, "btn_ok");
        FAIL() << "no exception";
    } catch (const MissingArgument& e) {
        EXPECT_EQ(e.key(), "btn_ok");
        EXPECT_NE(std::string(e.what()).find("popup_common"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("btn_ok"), std::string::npos);
    }
}

} // namespace
} // namespace vantrel
