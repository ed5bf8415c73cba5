/*
 * Checks how a "--latency" option is read and which delay an address then gets. An option is
 * either a bare frame count or an address with its own count, and the table picks the entry whose
 * address is the longest prefix of the one asked for.
 */
#include "hosts/sim/Latency.hpp"
#include "hosts/sim/Simulator.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace simtest {
namespace {

TEST(Latency, TheOptionTakesFramesOrAnAddressAndItsFrames)
{
    using Read = std::pair<std::string, std::int64_t>;
    // The last "=" separates address and frames: "/?a=b=4" gives "/?a=b" and 4.
    const std::vector<std::pair<std::string, Read>> cases = {
        {"7", {"", 7}},
        {"1", {"", 1}},
        {"2147483647", {"", 2147483647}},
        {"http://127.0.0.1:8080/static.json=30", {"http://127.0.0.1:8080/static.json", 30}},
        {"http://127.0.0.1:8080/?a=b=4", {"http://127.0.0.1:8080/?a=b", 4}},
        {"${GAME_HOST}=2", {"${GAME_HOST}", 2}},
    };
    for (const auto& [text, read] : cases)
        EXPECT_EQ(sim::parseLatency(text), read) << text;
    // The count runs from 1 to 2147483647, so 2147483648 is one too many. "=5" is refused although
    // plain "5" stands for the empty address.
    for (const char* bad : {"", "0", "-3", "3.5", "x", "2147483648", "99999999999", "=5", "http://x=", "http://x=0"})
        EXPECT_THROW(sim::parseLatency(bad), std::invalid_argument) << bad;
    sim::Options o = sim::parseOptions({"--latency", "5", "--latency", "http://h/a=9"});
    EXPECT_EQ(o.latencies, (std::vector<Read>{{"", 5}, {"http://h/a", 9}}));
    EXPECT_THROW(sim::parseOptions({"--latency"}), std::invalid_argument);
}

TEST(Latency, TheLongestPrefixOfTheAddressDecides)
{
    sim::Latencies latencies;
    EXPECT_EQ(latencies.forUrl("http://h/a"), sim::Latencies::kDefault);
    latencies.set("http://h", 4);
    latencies.set("http://h/static", 40);
    latencies.set("http://h/static.json?x", 400);
    // The empty prefix fits every address and so takes the place of kDefault.
    latencies.set("", 2);
    EXPECT_EQ(latencies.forUrl("http://other/"), 2);
    EXPECT_EQ(latencies.forUrl("http://h/"), 4);
    EXPECT_EQ(latencies.forUrl("http://h/static.json"), 40);
    EXPECT_EQ(latencies.forUrl("http://h/static.json?x=1"), 400);
    latencies.set("http://h/static", 41);
    EXPECT_EQ(latencies.forUrl("http://h/static.json"), 41) << "set again, the later one holds";
}

} // namespace
} // namespace simtest
