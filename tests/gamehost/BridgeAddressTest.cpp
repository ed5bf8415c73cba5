// What the page library sends is read back by the app's own parser as exactly what the page
// meant: every key, value and path, whatever characters it holds.
#include "sdk/webview/WebViewMessage.hpp"

#include <nlohmann/json.hpp>

#include "support/CommandOutput.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace gamehost {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One address to build and the parts expected back. Args are a map, so the comparison does not
// depend on the order in which they appear in the address.
struct Case {
    std::string path;
    std::map<std::string, std::string> args;
};

// The library's addresses for the cases, from node.
std::vector<std::string> addresses(const std::vector<Case>& cases)
{
    // The random number keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("bridge-addresses-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    Json input = Json::array();
    for (const Case& c : cases)
        input.push_back({{"scheme", "vantrel"}, {"path", c.path}, {"args", c.args}});
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // node reads it.
    std::ofstream(dir / "cases.json", std::ios::binary) << input.dump();

    const fs::path script = fs::path(__FILE__).parent_path() / "BridgeAddresses.js";
    std::string command = std::string(VANTREL_NODE) + " '" + script.string() + "' '" + VANTREL_SOURCE_DIR
        + "/web/vantrel-bridge.js' '" + (dir / "cases.json").string() + "'";
    std::string output = testsupport::commandOutput(command);
    // Removed before the output is examined, so the directory goes even when node gave something
    // unusable.
    fs::remove_all(dir);
    // With exceptions turned off, bad output gives a discarded value, which fails the is_array
    // check below and is reported with its text.
    Json result = Json::parse(output, nullptr, false);
    if (!result.is_array() || result.size() != cases.size()) {
        ADD_FAILURE() << "node gave: " << output;
        return {};
    }
    return result.get<std::vector<std::string>>();
}

TEST(BridgeAddress, EveryTextComesBackAsSent)
{
    // The characters the parser cuts or decodes at, alone and mixed, as values, keys and paths.
    const std::vector<std::string> texts = {
        "&", "=", "+", "%", "#", "?", " ", "/", ":", "://", ":/", ",",
        "a&b=c", "a+b c", "%41", "%4", "100%", "%%", "%zz", "?x=1&y=2#top", "k=v=w", "http://x/y?z",
        "한국어", "日本語", "é", "e\u0301", "🎰👍🏽", "\t\n\r", "'\"<>\\", std::string("a\0b", 3), "\x7f",
        "-_.!~*'()", "",
    };
    std::vector<Case> cases = {
        {"purchase", {{"productid", "coin_1"}, {"ticket", "77"}}},
        {"popup_common", {}},
        {"popup_common", {{"desc", ""}, {"", "no key"}}},
    };
    // A text is tried as a value, within a key, within a path and as the whole path. The second
    // argument shows whether a separator in the text, such as & or =, spilled into its neighbour:
    // "a&b=c" must not come back as an extra key b.
    for (const std::string& text : texts) {
        cases.push_back({"popup_common", {{"desc", text}, {"btn_ok", "OK"}}});
        cases.push_back({"popup_common", {{text + "key", "v"}, {"after", text}}});
        cases.push_back({"p" + text + "q", {{"x", text}}});
        cases.push_back({text, {}});
    }
    const std::vector<std::string> sent = addresses(cases);
    // addresses() returns an empty list on failure, so this stops the test before the loop indexes
    // into it.
    ASSERT_EQ(sent.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(sent[i]);
        std::optional<sdk::WebViewMessage> message = sdk::parseWebViewMessage(sent[i]);
        // Stops before the optional is dereferenced, with the address in the trace.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->scheme, "vantrel");
        EXPECT_EQ(message->path, cases[i].path);
        EXPECT_EQ(message->args, cases[i].args);
    }
}

} // namespace
} // namespace gamehost
