/*
 * Checks that the JSON lines written for control events match, byte for byte, what a JSON object
 * with the same fields would dump. The first tests take the text writer and the store of recent
 * events alone. The fixture then joins a HostCore, its observers and a scripted web view:
 * navigating or running a script in the view raises an event, which the observers hand to a sink
 * that records its line.
 */
#include "hosts/common/ControlEvent.hpp"
#include "hosts/common/ControlObservers.hpp"
#include "hosts/common/HostCore.hpp"

#include "engine/Clock.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using host::ControlEvent;

// Gives the expected line: compact, with keys in sorted order. Bytes that are not UTF-8 become the
// replacement character, where a default dump would throw.
std::string dumped(const json& object)
{
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(ControlEvent, TextIsWrittenAsTheObjectsDumpWritesIt)
{
    // The counted length keeps the zero byte inside the text and also takes in the literal's
    // closing one, so both must come out escaped.
    const std::string texts[] = {
        "", "plain", "quote\" back\\ slash/", "\b\t\n\f\r", "\x01\x1f\x7f", std::string("nul\0in", 7),
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Starting with a character shows that the text is appended and what was there is kept.
        std::string line = "x";
        EXPECT_TRUE(host::appendJsonText(line, text));
        EXPECT_EQ(line, "x" + json(text).dump());
    }
    // Not UTF-8: a stray byte, a cut character, a surrogate, an overlong form.
    for (const char* text : {"\xff", "ab\xC3", "\xED\xA0\x80", "\xE0\x80\x80"}) {
        // Only the false return is checked. What the line holds after a failure is left open.
        std::string line;
        EXPECT_FALSE(host::appendJsonText(line, text)) << text;
    }
}

TEST(ControlEvent, RecentEventsKeepTheNewestAndStartAgainWhenCleared)
{
    // Room for three, so after five additions S1 and S2 have been pushed out and S3 to S5 remain.
    host::RecentEvents recent(3);
    auto add = [&](const char* name) { recent.add(ControlEvent(json{{"ev", "scene"}, {"name", name}})); };
    auto seen = [&](const char* name) {
        return recent.anyWaitedFor({{"ev", "scene"}, {"match", {{"name", name}}}});
    };
    for (const char* name : {"S1", "S2", "S3", "S4", "S5"})
        add(name);
    EXPECT_EQ(recent.size(), 3u);
    EXPECT_FALSE(seen("S1"));
    EXPECT_FALSE(seen("S2"));
    EXPECT_TRUE(seen("S3"));
    EXPECT_TRUE(seen("S5"));
    // An empty match does not accept every event: the event name has to agree as well.
    EXPECT_FALSE(recent.anyWaitedFor({{"ev", "quit"}, {"match", json::object()}}));
    recent.clear();
    EXPECT_FALSE(seen("S5"));
    add("S6");
    EXPECT_TRUE(seen("S6"));
    // S4 was still held before the clear, so finding it now would mean that old entries came back
    // once a new one was added.
    EXPECT_FALSE(seen("S4"));
}

// The observers of a host core, with a view of its own on a trusted page.
struct WrittenLines : ::testing::Test {
    engine::ManualClock clock;
    host::HostCore core{{}, clock, {}};
    std::vector<std::string> lines;
    std::function<void(const ControlEvent&)> onEvent;
    host::ControlObservers observers{core, [this](const ControlEvent& e) {
                                         // Runs before the event's own line is recorded, so an
                                         // event raised inside onEvent lands in lines ahead of the
                                         // one that caused it.
                                         if (onEvent)
                                             onEvent(e);
                                         if (e.name() == "message" || e.name() == "eval") {
                                             // The line and the fields are two views of one event
                                             // and must agree.
                                             EXPECT_EQ(json::parse(e.line()), e.fields());
                                             lines.emplace_back(e.line());
                                         }
                                     }};
    const std::string trusted = "http://game.test/";
    sdk::ScriptedWebView view;

    WrittenLines()
    {
        sdk::setTrustedOrigins([this] { return sdk::BaseUrlViews{trusted}; });
        view.addUrlScheme("vantrel");
        view.moveMainFrame("http://game.test/index.html");
    }
    // The function set in the constructor captures this fixture, so it has to be replaced before
    // the fixture is gone.
    ~WrittenLines() override { sdk::setTrustedOrigins({}); }
};

TEST_F(WrittenLines, PageMessagesAndScriptsAreTheLinesTheirObjectsWouldBe)
{
    const std::string urls[] = {
        "vantrel://ad_isloaded?id=A&type=1",
        "vantrel://purchase_req_ready",
        "vantrel://x?q=%22quoted%22&b=%5C&nl=a%0Ab&c=%01&u=%C3%A9&empty=",
        "VanTrel://p%20q/?z=1&a=2",
        "vantrel://x?raw=\xff",
    };
    // The expected object is built from the parsed message, so the written line must decode and
    // order as it does. For example "?z=1&a=2" is written with "a" before "z", and %22 becomes a
    // quote that JSON then escapes.
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        lines.clear();
        view.navigate(url);
        std::optional<sdk::WebViewMessage> m = sdk::parseWebViewMessage(url);
        ASSERT_TRUE(m);
        json args = json::object();
        for (auto& [k, v] : m->args)
            args[k] = v;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], dumped({{"ev", "message"}, {"id", view.id()}, {"scheme", m->scheme}, {"path", m->path},
                                    {"args", args}}));
    }
    // The scripts cover plain text, quotes with line breaks and a tab, a two-byte character
    // followed by a control byte, and a byte that is not UTF-8.
    for (const std::string& js : {std::string("f('a', 'b');"), std::string("f(\"\\n\");\n\tg();"),
                                  std::string("h('\xC3\xA9\x7f');"), std::string("k('\xff');")}) {
        SCOPED_TRACE(js);
        lines.clear();
        view.evaluateJavaScript(js);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], dumped({{"ev", "eval"}, {"id", view.id()}, {"js", js}}));
    }
}

TEST_F(WrittenLines, AnEventWrittenWhileTheSinkHoldsALineLeavesThatLineAsItWas)
{
    std::string held;
    onEvent = [&](const ControlEvent& e) {
        // The inner script raises an event that comes back through here. Leaving on other names
        // keeps it from starting another.
        if (e.name() != "message")
            return;
        view.evaluateJavaScript("inner();");
        // Read only after the inner event has been written. If both shared one buffer without
        // care, this would hold the inner line.
        held = e.line();
    };
    view.navigate("vantrel://outer?id=A");
    EXPECT_EQ(held, R"({"args":{"id":"A"},"ev":"message","id":)" + std::to_string(view.id())
                        + R"(,"path":"outer","scheme":"vantrel"})");
    // The inner event was recorded first, because the outer one was still inside onEvent.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"ev":"eval","id":)" + std::to_string(view.id()) + R"(,"js":"inner();"})");
}

} // namespace
