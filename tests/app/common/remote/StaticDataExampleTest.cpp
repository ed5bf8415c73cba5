/*
 * Feeds the JSON example from the game host's README to the real loader, so that text and code
 * cannot drift apart unnoticed. The test reads the example from the source tree, puts a host where
 * the placeholder stands, applies the result and checks the addresses and map entries left in
 * Environment. The store and the preference store are global, so they are installed before the
 * load and taken down at the end.
 */
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/remote/Util.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

// The fenced json block under the static data format's heading of the game host's README.
std::string readmeExample()
{
    auto path = std::filesystem::path(__FILE__).parent_path() / "../../../../gamehost/README.md";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string readme = text.str();
    auto section = readme.find("## The static data format");
    // Without the heading the search starts at the end of the text and finds nothing, so another
    // section's json block is not taken.
    auto start = readme.find("```json\n", section == std::string::npos ? readme.size() : section);
    auto end = readme.find("```", start + 1);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos)
        return "";
    // Skips the opening fence: three backticks, "json" and the line break are 8 characters.
    start += 8;
    return readme.substr(start, end - start);
}

TEST(StaticDataExample, TheGameHostReadmesExampleIsAcceptedAsItsTableSays)
{
    prefs_test::TempDir dir;
    engine::ManualClock clock;
    engine::Runtime rt{clock};
    engine::MemoryPrefStore prefsStore;
    engine::setPrefs(&prefsStore);
    resetProcessState();
    sdk::StoreFacts facts;
    facts.dataFolder = dir.path();
    sdk::setStore(std::make_unique<sdk::SandboxStoreSdk>(facts));

    std::string example = readmeExample();
    ASSERT_FALSE(example.empty()) << "no json block under the static data format";
    // As the embedded host serves it.
    const std::string host = "http://127.0.0.1:8080";
    // The placeholder is 12 characters long.
    for (auto at = example.find("${GAME_HOST}"); at != std::string::npos; at = example.find("${GAME_HOST}"))
        example.replace(at, 12, host);
    EXPECT_TRUE(Util::applyStaticData(example));
    EXPECT_EQ(Environment::baseURL, host);
    EXPECT_EQ(Environment::baseURL_REVIEW, host + "/review");
    EXPECT_EQ(Environment::vantrelURL, host);
    EXPECT_TRUE(Environment::m_StaticPaymentMarketData.contains("coin_1"));
    EXPECT_TRUE(Environment::m_StaticAdsData.contains("rewarded_main"));

    sdk::setStore(nullptr);
    engine::setPrefs(nullptr);
}

} // namespace
} // namespace vantrel
