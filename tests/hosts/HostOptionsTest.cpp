/*
 * Feeds argument lists to parseHostOption and checks the fields they set, the arguments left over
 * and the texts of the errors. The parse helper mirrors a host's start: it offers every argument
 * in turn, keeps what is not taken, and then checks the options against each other.
 */
#include "hosts/common/HostOptions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Reads every argument as a shared option; what a host would not take comes back.
std::vector<std::string> parse(const std::vector<std::string>& args, host::HostOptions& o)
{
    std::vector<std::string> rest;
    // The index is passed by reference: an option with a value moves it on, so the value is not
    // read as an option of its own.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!host::parseHostOption(args, i, o, "USAGE"))
            rest.push_back(args[i]);
    // Runs after the loop, when all options are known, so a clash between two of them does not
    // depend on their order.
    host::checkHostOptions(o);
    return rest;
}

TEST(HostOptions, EachSharedOptionLandsInItsField)
{
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const host::HostOptions&)> holds;
    };
    // Some values are tidied on the way in: both slashes at the end of the game host's address go,
    // and the empty name in "store,,ads" is skipped. Repeated --set options add up.
    const Case cases[] = {
        {{"--game-host", "http://127.0.0.1:8080//"}, [](auto& o) { return o.gameHost == "http://127.0.0.1:8080"; }},
        {{"--static-json", "s.json"}, [](auto& o) { return o.staticJson == std::filesystem::path("s.json"); }},
        {{"--data", "/tmp/d"}, [](auto& o) { return o.dataDir == "/tmp/d"; }},
        {{"--open-url", "vantrel://x"}, [](auto& o) { return o.openUrl == "vantrel://x"; }},
        {{"--manual", "store,,ads"}, [](auto& o) { return o.manual == std::set<std::string>{"ads", "store"}; }},
        {{"--set", "webview=0", "--set", "sdk_int=33"},
         [](auto& o) { return o.device.webview == false && o.device.sdkInt == 33; }},
        {{"--set", "geography=gdpr", "--set", "facebook_logged_in=1"},
         [](auto& o) { return o.device.geography == "gdpr" && o.device.facebookLoggedIn == true; }},
        {{"--keep-going", "--data", "d"}, [](auto& o) { return o.keepGoing && o.dataDir == "d"; }},
        {{"--pages", "web"}, [](auto& o) { return o.pagesDir == std::filesystem::path("web"); }},
        {{"--ad-callback", "http://127.0.0.1:9000/cb"}, [](auto& o) { return o.adCallback == "http://127.0.0.1:9000/cb"; }},
    };
    for (const Case& c : cases) {
        host::HostOptions o;
        EXPECT_TRUE(parse(c.args, o).empty()) << c.args[0];
        // The message prints args[1], so every case needs at least two arguments.
        EXPECT_TRUE(c.holds(o)) << c.args[0] << " " << c.args[1];
    }
}

TEST(HostOptions, AHostsOwnOptionIsLeftToIt)
{
    host::HostOptions o;
    // An argument that is not shared consumes nothing after it, and the leftovers keep their
    // order.
    EXPECT_EQ(parse({"--pretty", "--data", "d", "--window"}, o), (std::vector<std::string>{"--pretty", "--window"}));
    EXPECT_EQ(o.dataDir, "d");
}

TEST(HostOptions, AWrongOptionSaysWhy)
{
    // Messages are compared whole. In these cases the usage text follows only when a value is
    // missing.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--data"}, "--data needs a value\nUSAGE"},
        {{"--manual", "store,nosuch"}, "--manual: unknown sandbox nosuch"},
        {{"--set", "webview"}, "--set takes NAME=VALUE"},
        {{"--set", "webview=2"}, "--set webview takes 0 or 1"},
        {{"--set", "geography=moon"}, "--set geography takes gdpr or other"},
        {{"--set", "colour=red"}, "unknown device fact: colour"},
        {{"--game-host", "http://h", "--static-json", "s.json"},
         "--static-json is served by the embedded host: not with --game-host"},
    };
    for (auto& [args, message] : cases) {
        host::HostOptions o;
        try {
            parse(args, o);
            // Records the failure without throwing, so the catch below cannot swallow it and the
            // next case still runs.
            ADD_FAILURE() << args[0] << " was taken";
        } catch (const std::invalid_argument& e) {
            // The expected side is a std::string, so this compares the text and not the pointer.
            EXPECT_EQ(e.what(), message);
        }
    }
}

} // namespace
