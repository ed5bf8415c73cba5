/*
 * Checks the built-in demo document that demoStaticData returns as JSON, one section per test:
 * products, adverts, local pushes and system keys. The helpers fetch a section's rows and hold
 * each row to an exact set of string fields, and the tests then look at ids, names and flags. All
 * tests read one shared document built without a review version. The last test also builds a
 * second one with a version and compares the two.
 */
#include "gamehost/DemoStaticData.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <string>
#include <vector>

namespace gamehost {
namespace {

using Json = nlohmann::ordered_json;

const Json& rows(const Json& document, const char* section)
{
    return document.at(section).at("data");
}

// The size check together with the loop means a row may neither lack a field nor carry an extra
// one. The contains test comes before at() because at() throws on a missing field, which would end
// the test instead of reporting the field and the row.
void expectFields(const Json& row, const std::vector<std::string>& fields)
{
    EXPECT_EQ(row.size(), fields.size()) << row.dump();
    for (const std::string& field : fields)
        EXPECT_TRUE(row.contains(field) && row.at(field).is_string()) << field << " in " << row.dump();
}

// The whole text has to be a number: for "12a" from_chars reads 12 but stops before the "a", so
// the expectation fails although 12 is still returned. An empty id fails as well and returns 0.
int idNumber(const Json& row)
{
    const std::string id = row.at("id").get<std::string>();
    int number = 0;
    auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
    EXPECT_TRUE(error == std::errc() && end == id.data() + id.size()) << id;
    return number;
}

// Uppercase hex digits do not pass, nor does a shorter or longer id.
bool isUnitId(const std::string& text)
{
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The last argument is the review version, left out here. The document is built once, before the
// tests run, and is const, so no test can change it for another.
const Json kDemo = demoStaticData({"http://127.0.0.1:1", "http://127.0.0.1:1/review", std::nullopt});

TEST(DemoStaticData, ProductsOnSaleAndOneThatIsNot)
{
    std::set<std::string> onSale;
    std::set<std::string> ids;
    int notOnSale = 0;
    for (const Json& row : rows(kDemo, "payment_market")) {
        expectFields(row, {"id", "instant_market", "canvas_market", "aos_market", "ios_market_stage", "ios_market_live", "live",
                           "coins"});
        EXPECT_TRUE(ids.insert(row.at("id").get<std::string>()).second) << "duplicate product id";
        EXPECT_FALSE(row.at("aos_market").get<std::string>().empty());
        // Any value other than "ON" counts as not on sale, and exactly one such row is expected.
        if (row.at("live") == "ON")
            onSale.insert(row.at("id").get<std::string>());
        else
            ++notOnSale;
    }
    EXPECT_GE(onSale.size(), 2u);
    EXPECT_EQ(notOnSale, 1);
}

TEST(DemoStaticData, AdvertsPreloadAnInterstitialAndARewardedPlacement)
{
    std::set<std::string> keptNames;
    bool preloadedRewarded = false;
    bool preloadedInterstitial = false;
    bool dropped = false;
    for (const Json& row : rows(kDemo, "ads")) {
        expectFields(row, {"id", "enabled", "placement_id", "placement_id_aos", "placement_id_aos_stage", "placement_id_ios",
                           "placement_id_ios_stage", "name_key", "type", "preload", "daily_count", "cool_time", "reward",
                           "param"});
        EXPECT_TRUE(isUnitId(row.at("placement_id_aos").get<std::string>())) << row.dump();
        // Rows with an id up to 100 take no part in the name and preload checks, so a name_key may
        // repeat among them: 100 is skipped, 101 is checked. At least one such row has to exist
        // for the test to pass.
        if (idNumber(row) <= 100) {
            dropped = true;
            continue;
        }
        EXPECT_TRUE(keptNames.insert(row.at("name_key").get<std::string>()).second) << "duplicate name_key";
        if (row.at("enabled") == "1" && row.at("preload") == "1") {
            // Type "1" counts as rewarded and every other type as interstitial.
            if (row.at("type") == "1")
                preloadedRewarded = true;
            else
                preloadedInterstitial = true;
        }
    }
    EXPECT_TRUE(preloadedRewarded);
    EXPECT_TRUE(preloadedInterstitial);
    EXPECT_TRUE(dropped);
}

TEST(DemoStaticData, LocalPushItemsHaveDistinctTitles)
{
    std::set<std::string> titles;
    for (const Json& row : rows(kDemo, "local_push")) {
        expectFields(row, {"id", "type", "time", "enable", "title", "message"});
        EXPECT_FALSE(row.at("title").get<std::string>().empty());
        EXPECT_TRUE(titles.insert(row.at("title").get<std::string>()).second) << "duplicate title";
    }
    EXPECT_GE(titles.size(), 1u);
}

TEST(DemoStaticData, SystemKeysAreUniqueAndNameTheGameSites)
{
    Json withVersion = demoStaticData({"http://a", "http://b", "1.1.3.0"});
    struct Case {
        const Json* document;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The version adds exactly one native_ key. The pairs are compared as vectors, so the order of
    // the rows in the document counts too.
    const std::vector<Case> cases = {
        {&kDemo, {{"native_app_url_live", "http://127.0.0.1:1"}, {"native_app_url_review", "http://127.0.0.1:1/review"}}},
        {&withVersion, {{"native_app_url_live", "http://a"}, {"native_app_url_review", "http://b"},
                        {"native_aos_review_version", "1.1.3.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document->dump());
        std::set<std::string> keys;
        std::vector<std::pair<std::string, std::string>> siteKeys;
        for (const Json& row : rows(*c.document, "systems")) {
            expectFields(row, {"key", "value"});
            std::string key = row.at("key").get<std::string>();
            EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (key.rfind("native_", 0) == 0)
                siteKeys.emplace_back(key, row.at("value").get<std::string>());
        }
        EXPECT_EQ(siteKeys, c.expected);
    }
}

} // namespace
} // namespace gamehost
