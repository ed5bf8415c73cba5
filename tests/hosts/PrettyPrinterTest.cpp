/*
 * Checks how prettyLine turns one json event into readable text. The first test compares whole
 * lines for typical events, the second asks only that any known event begins with its name, even
 * when most of its fields are absent.
 */
#include "hosts/common/PrettyPrinter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

TEST(PrettyPrinter, EachEventReadsInWordsWithItsWholeTexts)
{
    // The 300 filler characters with a marker behind them make any shortening visible, as a cut
    // text would lose its end.
    const std::string url = "http://127.0.0.1:9000/?" + std::string(300, 'q') + "&end=1";
    const std::string js = "puchaseCallbackResult('" + std::string(300, 'r') + "', 'end')";
    struct Case {
        json event;
        std::string line;
    };
    // The details start at column 14: "scene" gets 9 spaces and "page_finished" just 1, while the
    // longer "message_dropped" still keeps one space and pushes its details along. Text of one
    // line stays quoted on the event's line; text with line breaks goes unquoted onto indented
    // lines below, with "\r\n" counting as one break. The scroll bar flags come out as horizontal,
    // then vertical, though the event gives them the other way round, since json objects keep
    // their keys sorted. A bare "quit" has no padding after it.
    const Case cases[] = {
        {{{"ev", "scene"}, {"name", "IntroScene"}}, "scene         IntroScene"},
        {{{"ev", "done"}, {"do", "frames"}, {"frame", 3}, {"time", 0.05}}, "done          frames (frame 3, 0.05 s)"},
        {{{"ev", "done"}, {"do", "screenshot"}, {"frame", 3}, {"time", 0.05}, {"saved", true}, {"path", "a.png"}},
         "done          screenshot (frame 3, 0.05 s): saved a.png"},
        {{{"ev", "webview"}, {"op", "load"}, {"id", 1}, {"url", url}}, "webview       #1 load " + url},
        {{{"ev", "webview"}, {"op", "enabled"}, {"id", 1}, {"enabled", false}}, "webview       #1 enabled false"},
        {{{"ev", "webview"}, {"op", "back_key"}, {"id", 2}, {"enabled", true}}, "webview       #2 back_key true"},
        {{{"ev", "webview"}, {"op", "scroll_bars"}, {"id", 1}, {"vertical", false}, {"horizontal", true}},
         "webview       #1 scroll_bars horizontal=true vertical=false"},
        {{{"ev", "webview"}, {"op", "destroy"}, {"id", 1}}, "webview       #1 destroy"},
        {{{"ev", "page_finished"}, {"id", 1}, {"status", 200}, {"url", url}}, "page_finished #1 200 " + url},
        {{{"ev", "message_dropped"}, {"id", 1}, {"url", url}, {"reason", "origin"}}, "message_dropped #1 origin " + url},
        {{{"ev", "ignored"}, {"id", 1}, {"scheme", "vantrel"}, {"path", "purchase"}, {"why", "absent argument \"ticket\""}},
         "ignored       #1 vantrel://purchase: absent argument \"ticket\""},
        {{{"ev", "eval"}, {"id", 1}, {"js", js}}, "eval          #1 " + js},
        {{{"ev", "http"}, {"method", "GET"}, {"url", url}}, "http          GET " + url},
        {{{"ev", "http_done"}, {"url", url}, {"status", 0}, {"error", "Could not connect to server"}},
         "http_done     0 " + url + " error: Could not connect to server"},
        {{{"ev", "http_done"}, {"url", url}, {"status", 200}}, "http_done     200 " + url},
        {{{"ev", "popup"}, {"type", "common"}, {"text", "Network error"}, {"button", "CONFIRM"}},
         "popup         common [CONFIRM] \"Network error\""},
        {{{"ev", "popup"}, {"type", "common"}, {"text", "Network error.\r\nPlease try again."}, {"button", "CONFIRM"}},
         "popup         common [CONFIRM]\n"
         "                Network error.\n"
         "                Please try again."},
        {{{"ev", "timeout"}, {"waiting_for", {{"ev", "scene"}, {"match", {{"name", "InGameScene"}}}}}, {"popup", "A\nB"}},
         "timeout       waiting for scene {\"name\":\"InGameScene\"}; a popup is up:\n"
         "                A\n"
         "                B"},
        {{{"ev", "error"}, {"do", "bogus"}, {"message", "unknown command \"bogus\""}},
         "error         bogus: unknown command \"bogus\""},
        {{{"ev", "quit"}}, "quit"},
    };
    // The event is dumped on failure, as the printed line alone may not show which field went
    // wrong.
    for (const Case& c : cases)
        EXPECT_EQ(host::prettyLine(c.event), c.line) << c.event.dump();
}

TEST(PrettyPrinter, EveryLineStartsWithItsEventName)
{
    for (const char* ev : {"done", "error", "eval", "eval_dropped", "http", "http_done", "ignored", "message", "message_dropped",
             "nonfatal", "open_url", "page_error", "page_finished", "popup", "popup_closed", "prefs", "quit",
             "scene", "sdk", "state", "timeout", "ui", "webview"}) {
        // The id is the only field besides the name, so the printer has to cope with every other
        // one missing.
        std::string line = host::prettyLine({{"ev", ev}, {"id", 1}});
        // The space is part of the check: without it a line for "eval_dropped" would also pass as
        // "eval".
        EXPECT_TRUE(line == ev || line.starts_with(std::string(ev) + " ")) << line;
    }
}

} // namespace
