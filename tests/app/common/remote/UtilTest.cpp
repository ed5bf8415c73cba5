/*
 * Checks how a static-data document fills the maps and addresses in Environment, and the requests
 * and the text, base64 and picture helpers around it. The document tests build a Doc, change some
 * rows, pass its text to Util::applyStaticData and read the global state that is left; several
 * reset that state between cases. The load order they pin down is systems, payment_market,
 * local_push, ads, with the products handed to the store right after the second. The network tests
 * add a loopback server and run frames by hand until an outcome has arrived. The tests at the end
 * need no fixture.
 */
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"

#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"
#include "support/FrameWaits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace vantrel {
namespace {

using Json = nlohmann::json;

// Builds an advert row in which each field except id and name_key holds its own name plus the name
// key, such as "placement_id_ios_stage-a_ad". A value that lands in the wrong member of the record
// is therefore visible in a comparison.
Json adRow(const std::string& id, const std::string& nameKey)
{
    Json row = Json::object();
    for (const char* field : {"enabled", "placement_id", "placement_id_aos", "placement_id_aos_stage", "placement_id_ios",
             "placement_id_ios_stage", "type", "preload", "daily_count", "cool_time", "reward", "param"})
        row[field] = std::string(field) + "-" + nameKey;
    row["id"] = id;
    row["name_key"] = nameKey;
    return row;
}

Json productRow(const std::string& id, const Json& live)
{
    Json row = {{"id", id}, {"instant_market", "i"}, {"canvas_market", "c"}, {"aos_market", "aos." + id},
        {"ios_market_stage", "stage." + id}, {"ios_market_live", "ios." + id}};
    // A discarded value asks for a row without the key, which is a different case from a row whose
    // live is null.
    if (!live.is_discarded())
        row["live"] = live;
    return row;
}

// A static-data document; each section's rows can be replaced by a test.
struct Doc {
    Json systems = Json::array({{{"key", "native_app_url_live"}, {"value", "https://live.test"}}});
    Json payment = Json::array({productRow("coin_1", "ON")});
    Json push = Json::array({{{"id", "1"}, {"type", "1"}, {"time", "60"}, {"enable", "ON"}, {"title", "Spin!"},
        {"message", "Come back"}}});
    Json ads = Json::array({adRow("101", "reward_main")});

    std::string text() const
    {
        // nlohmann's default object sorts its keys, so the text has ads, local_push,
        // payment_market and systems in that order whatever is written here. The load takes the
        // sections in another order, which lets tests tell the two apart.
        return Json{{"systems", {{"data", systems}}}, {"payment_market", {{"data", payment}}},
            {"local_push", {{"data", push}}}, {"ads", {{"data", ads}}}}
            .dump();
    }
};

// Gives each test its own temporary folder, clock, runtime and stores, and records the products
// handed to the store. The clock is declared before the runtime because the runtime is built from
// it, and members are destroyed in reverse order.
struct UtilTest : ::testing::Test {
    prefs_test::TempDir dir;
    engine::ManualClock clock;
    engine::Runtime rt{clock};
    engine::MemoryPrefStore prefsStore;
    std::vector<Json> handedProducts; // what each store initialisation received

    UtilTest()
    {
        engine::setPrefs(&prefsStore);
        resetProcessState();
        sdk::StoreFacts facts;
        facts.dataFolder = dir.path();
        auto store = std::make_unique<sdk::SandboxStoreSdk>(facts);
        store->setAutomatic(false);
        sdk::setStore(std::move(store));
        // Keeps one entry per initialize call, so the size of the list tells how often the
        // products were handed over and an empty list means the load stopped before that step.
        sdk::setCallObserver([this](const std::string& s, const std::string& c, const Json& args) {
            if (s == "store" && c == "initialize")
                handedProducts.push_back(args["products"]);
        });
    }
    ~UtilTest() override
    {
        // The observer captures this fixture and the preference pointer leads to one of its
        // members, so both globals are unhooked before the members are destroyed.
        sdk::setCallObserver({});
        sdk::setStore(nullptr);
        engine::setPrefs(nullptr);
    }

    // Lists the keys in the order the map iterates, so comparing the result with a vector checks
    // the order of the entries as well as their presence.
    template<typename Map>
    static std::vector<std::string> keysOf(const Map& map)
    {
        std::vector<std::string> keys;
        for (const auto& entry : map)
            keys.push_back(entry.first);
        return keys;
    }

    // Frames until done() holds, letting the HTTP worker's answers in; the bound only stops a
    // broken test from hanging.
    bool framesUntil(const std::function<bool()>& done)
    {
        // The deadline uses the real clock, because the manual clock moves only by the sixtieth of
        // a second added in each round. The condition is tested before the deadline, so one that
        // already holds succeeds without running a frame.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            testsupport::awaitHandBack(std::chrono::milliseconds(10));
            clock.advance(1.0 / 60);
            rt.frame();
        }
        return true;
    }

    // Makes a new object on each call, so requests started with separate calls have separate
    // owners and destroying one owner leaves the others running.
    engine::Component& owner()
    {
        struct Owner : engine::Component {};
        return engine::Object::create("Owner").addComponent<Owner>();
    }
};

// The keys are given in neither ascending nor descending order, so a map that sorted them would
// fail. Rows that are filtered out sit between kept ones: coin_x is off sale and the advert with
// id 99 is not above 100, and the order of the rest must not change.
TEST_F(UtilTest, LoadFillsTheMapsInRowOrderAndHandsTheProductsOver)
{
    Doc doc;
    doc.systems = Json::array({{{"key", "zeta"}, {"value", "1"}}, {{"key", "alpha"}, {"value", "2"}},
        {{"key", "native_app_url_live"}, {"value", "https://live.test"}}});
    doc.payment = Json::array({productRow("coin_b", "ON"), productRow("coin_x", "OFF"), productRow("coin_a", "ON")});
    doc.ads = Json::array({adRow("150", "z_ad"), adRow("99", "dropped"), adRow("120", "a_ad")});
    ASSERT_TRUE(Util::applyStaticData(doc.text()));

    EXPECT_EQ(keysOf(Environment::m_StaticSystemData), (std::vector<std::string>{"zeta", "alpha", "native_app_url_live"}));
    EXPECT_EQ(keysOf(Environment::m_StaticPaymentMarketData), (std::vector<std::string>{"coin_b", "coin_a"}));
    // The record takes the id, the aos market and the live ios market; the stage id,
    // "stage.coin_a", must not turn up in it.
    EXPECT_EQ(Environment::m_StaticPaymentMarketData.at("coin_a"), (PaymentData_ProductID{"coin_a", "aos.coin_a", "ios.coin_a"}));
    EXPECT_EQ(keysOf(Environment::m_StaticAdsData), (std::vector<std::string>{"z_ad", "a_ad"}));
    EXPECT_EQ(Environment::m_StaticAdsData.at("a_ad").placement_id_ios_stage, "placement_id_ios_stage-a_ad");
    // The document has no review version and the launcher did not ask for review, so both
    // addresses come from native_app_url_live.
    EXPECT_EQ(Environment::baseURL, "https://live.test");
    EXPECT_EQ(Environment::vantrelURL, "https://live.test");

    // One hand-over with two products: the list is sent once as a whole, in row order and without
    // coin_x. The sizes are asserted first because the lines below index into it.
    ASSERT_EQ(handedProducts.size(), 1u);
    ASSERT_EQ(handedProducts[0].size(), 2u);
    EXPECT_EQ(handedProducts[0][0]["id"], "coin_b");
    EXPECT_EQ(handedProducts[0][0]["ids"]["GooglePlay"], "aos.coin_b");
    EXPECT_EQ(handedProducts[0][0]["ids"]["AppleAppStore"], "ios.coin_b");
    EXPECT_EQ(handedProducts[0][1]["id"], "coin_a");
}

// The match is exact: no case folding, no trimming, and null or a missing key counts as off sale
// without failing the load. The state is not reset between cases, so each case after the first
// also needs the load to drop the coin_1 that the first one put in the map.
TEST_F(UtilTest, ProductIsOnSaleOnlyWhenLiveIsExactlyON)
{
    struct Case {
        const char* name;
        Json live;
        bool onSale;
    };
    const Case cases[] = {
        {"ON", "ON", true},
        {"lower case", "on", false},
        {"mixed case", "On", false},
        {"padded", " ON", false},
        {"empty", "", false},
        {"null", nullptr, false},
        {"absent", Json(Json::value_t::discarded), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        doc.payment = Json::array({productRow("coin_1", c.live)});
        ASSERT_TRUE(Util::applyStaticData(doc.text()));
        EXPECT_EQ(Environment::m_StaticPaymentMarketData.contains("coin_1"), c.onSale);
    }
}

// An id has to read as a 32-bit signed number before it is compared with 100. A number of 100 or
// less drops the row and the load goes on; an id that is no such number fails the whole load.
TEST_F(UtilTest, AdvertRowsAbove100AreKeptAndNonNumericIdsFailTheLoad)
{
    struct Case {
        Json id;
        bool loads;
        bool kept;
    };
    // The limit is exclusive: 100 is dropped and 101 is kept. Surrounding spaces and a leading
    // plus are accepted. 2147483647 is the largest value that fits, so 2147483648 fails the load
    // instead of wrapping to a negative number and being dropped quietly.
    const Case cases[] = {
        {"100", true, false},
        {"101", true, true},
        {"-5", true, false},
        {" 150 ", true, true},
        {"+200", true, true},
        {"2147483647", true, true},
        {"abc", false, false},
        {"1.5", false, false},
        {"", false, false},
        {"2147483648", false, false},
        {nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.dump());
        // Starts from empty maps, so a placement found afterwards was put there by this case and
        // not by an earlier one that kept it.
        resetProcessState();
        Doc doc;
        Json row = adRow("0", "placement");
        row["id"] = c.id;
        doc.ads = Json::array({row});
        EXPECT_EQ(Util::applyStaticData(doc.text()), c.loads);
        EXPECT_EQ(Environment::m_StaticAdsData.contains("placement"), c.kept);
    }
}

// Key rules apply only to rows that are kept. A missing or repeated key fails the load for system
// rows, for products on sale and for adverts above 100, while rows that are dropped may share a
// key with each other or with a kept row.
TEST_F(UtilTest, DuplicateOrAbsentMapKeysFailTheLoad)
{
    struct Case {
        const char* name;
        std::function<void(Doc&)> change;
        bool loads;
    };
    // In the case with three equal names, ids 1 and 2 are dropped before their names matter, so
    // 102 is the first to claim "same" and the load succeeds. The OFF and ON pair works in the
    // same way: only the second coin_1 reaches the map. A system row needs its key but not its
    // value.
    const Case cases[] = {
        {"two system rows with one key",
            [](Doc& d) { d.systems = Json::array({{{"key", "a"}, {"value", "1"}}, {{"key", "a"}, {"value", "2"}}}); }, false},
        {"system row without key", [](Doc& d) { d.systems = Json::array({{{"value", "1"}}}); }, false},
        {"system row without value", [](Doc& d) { d.systems = Json::array({{{"key", "a"}}}); }, true},
        {"two kept placements with one name",
            [](Doc& d) { d.ads = Json::array({adRow("101", "same"), adRow("102", "same")}); }, false},
        {"same name only among dropped rows",
            [](Doc& d) { d.ads = Json::array({adRow("1", "same"), adRow("2", "same"), adRow("102", "same")}); }, true},
        {"kept placement without name",
            [](Doc& d) {
                Json row = adRow("101", "x");
                row.erase("name_key");
                d.ads = Json::array({row});
            },
            false},
        {"two products on sale with one id",
            [](Doc& d) { d.payment = Json::array({productRow("coin_1", "ON"), productRow("coin_1", "ON")}); }, false},
        {"same id once off sale",
            [](Doc& d) { d.payment = Json::array({productRow("coin_1", "OFF"), productRow("coin_1", "ON")}); }, true},
        {"product on sale without id",
            [](Doc& d) {
                Json row = productRow("coin_1", "ON");
                row.erase("id");
                d.payment = Json::array({row});
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        c.change(doc);
        EXPECT_EQ(Util::applyStaticData(doc.text()), c.loads);
    }
}

// A broken rule does not roll back. The section is filled row by row up to the offending one, and
// the sections after it are not touched.
TEST_F(UtilTest, RowsBeforeABrokenRuleStayFilledAndLaterStepsDoNotRun)
{
    Doc doc;
    // Rows 1 and 2 go in, row 3 repeats "a" and ends the load, and row 4 is never reached. The map
    // is left with a and b, and "a" still has the value "1" of its first row.
    doc.systems = Json::array({{{"key", "a"}, {"value", "1"}}, {{"key", "b"}, {"value", "2"}},
        {{"key", "a"}, {"value", "3"}}, {{"key", "c"}, {"value", "4"}}});
    // Put in by hand so that the checks below can tell a payment step that never ran from one that
    // ran and emptied its map.
    Environment::m_StaticPaymentMarketData.try_emplace("earlier", PaymentData_ProductID{});
    EXPECT_FALSE(Util::applyStaticData(doc.text()));
    EXPECT_EQ(keysOf(Environment::m_StaticSystemData), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Environment::m_StaticSystemData.at("a"), "1");
    EXPECT_TRUE(Environment::m_StaticPaymentMarketData.contains("earlier"));
    EXPECT_TRUE(handedProducts.empty());

    // A row of the wrong shape anywhere in a section leaves its map as it was.
    Doc shape;
    // Row 1 is well formed, yet "x" must not appear: the number in row 2 is found before the map
    // is cleared or filled, so a and b from the load above are still there.
    shape.systems = Json::array({{{"key", "x"}, {"value", "1"}}, {{"key", "y"}, {"value", 2}}});
    EXPECT_FALSE(Util::applyStaticData(shape.text()));
    EXPECT_EQ(keysOf(Environment::m_StaticSystemData), (std::vector<std::string>{"a", "b"}));
}

TEST_F(UtilTest, ReviewVersionSelectsTheGameSite)
{
    // The table is worked out for this version. When the version changes, the cases have to be
    // worked out again, and this line fails first to say so.
    ASSERT_EQ(Environment::getVersion(), "1.1.2.165");
    struct Case {
        std::optional<std::string> review; // nullopt: key absent
        bool launcherAskedForReview;
        bool loads;
        bool reviewSite;
    };
    // Parts are compared from the left and reading stops at the first difference. "1.2.x.0" is
    // settled by 2 against 1 and loads, while "1.1.x.0" is still equal when it reaches the x and
    // fails. The trailing dot in "1.1.2." leaves an empty fourth part, which is no number. Three
    // equal parts alone do not select the review site, and a fifth part is ignored.
    const Case cases[] = {
        {"1.1.2.165", false, true, true},
        {"1.1.2.164", false, true, true},
        {"1.1.3.0", false, true, false},
        {"1.0.9.999", false, true, true},
        {"2.0.0.0", false, true, false},
        {"1.1.2", false, true, false},
        {std::nullopt, false, true, false},
        {std::nullopt, true, true, true},
        {"", true, true, true},
        {"2.0.0.0", true, true, false},
        {"1.1.2.165", true, true, true},
        {"1.1.2.165.9", false, true, true},
        {"1.1.x.0", false, false, false},
        {"1.2.x.0", false, true, false},
        {"1.1.2.", false, false, false},
        // Parts are numbers, not texts: 165 > 99 and 2 < 10.
        {"1.1.2.99", false, true, true},
        {"1.1.10.0", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.review.value_or("(absent)") + (c.launcherAskedForReview ? " + launcher" : ""));
        resetProcessState();
        Environment::review_set_by_launcher = c.launcherAskedForReview;
        Doc doc;
        doc.systems = Json::array({{{"key", "native_app_url_live"}, {"value", "https://live.test"}},
            {{"key", "native_app_url_review"}, {"value", "https://review.test"}}});
        // With no value the row is left out altogether, which is a different case from a row with
        // an empty value.
        if (c.review)
            doc.systems.push_back({{"key", "native_aos_review_version"}, {"value", *c.review}});
        EXPECT_EQ(Util::applyStaticData(doc.text()), c.loads);
        if (c.loads) {
            EXPECT_EQ(Environment::vantrelURL, c.reviewSite ? "https://review.test" : "https://live.test");
        }
        // Checked for failing cases too: the review address is set even when the review version
        // turns out to be unreadable.
        EXPECT_EQ(Environment::baseURL_REVIEW, "https://review.test");
    }
}

// The title is compared exactly, including case, with the titles of the local_push rows. It is
// used up by the load whether or not a row matches, so a later load does not act on it again.
TEST_F(UtilTest, LaunchTitleBecomesALocalPushLinkOnlyWhenAnItemHasIt)
{
    struct Case {
        const char* title;
        const char* linkAfter;
    };
    const Case cases[] = {
        {"Spin!", "Spin!"},
        {"spin!", ""},
        {"Nobody has this", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        resetProcessState();
        Environment::launch_title = c.title;
        Doc doc;
        // With an empty launch title this row is the trap: a missing title must not count as equal
        // to an empty one, or every ordinary start would become a local push link.
        doc.push.push_back({{"id", "2"}, {"message", "an item without a title"}});
        ASSERT_TRUE(Util::applyStaticData(doc.text()));
        EXPECT_EQ(Environment::launch_title, "");
        EXPECT_EQ(Environment::internalLink.link, c.linkAfter);
        EXPECT_EQ(Environment::internalLink.type, std::string(c.linkAfter).empty() ? "" : "localpush");
    }
}

// Nothing is undone when a late section is missing. The system and payment maps keep what this
// load gave them and the store has its products, while the advert map keeps its older entry
// because its step did not begin.
TEST_F(UtilTest, MissingAdsFailsAfterTheProductsWereHandedOver)
{
    Json doc = Json::parse(Doc().text());
    doc.erase("ads");
    Environment::m_StaticAdsData.try_emplace("earlier", StaticData_AdsData{});
    EXPECT_FALSE(Util::applyStaticData(doc.dump()));
    EXPECT_EQ(handedProducts.size(), 1u);
    EXPECT_TRUE(Environment::m_StaticPaymentMarketData.contains("coin_1"));
    EXPECT_TRUE(Environment::m_StaticSystemData.contains("native_app_url_live"));
    EXPECT_TRUE(Environment::m_StaticAdsData.contains("earlier")) << "the failing step never started";
}

// Removing one section at a time shows where the hand-over sits: without systems or payment_market
// nothing is handed over, without local_push or ads it has already happened once.
TEST_F(UtilTest, ProductsAreHandedOverBeforeTheLaterSectionsAreRead)
{
    struct Case {
        const char* missing;
        std::size_t handed;
    };
    const Case cases[] = {{"systems", 0}, {"payment_market", 0}, {"local_push", 1}, {"ads", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        resetProcessState();
        // The observer keeps adding to the same list, so without this the counts of earlier cases
        // would be included.
        handedProducts.clear();
        Json doc = Json::parse(Doc().text());
        doc.erase(c.missing);
        EXPECT_FALSE(Util::applyStaticData(doc.dump()));
        EXPECT_EQ(handedProducts.size(), c.handed);
    }
}

// Each text must be refused by the return value, with no exception escaping, whether the fault
// lies in the JSON itself or in the shape of a section, row or field.
TEST_F(UtilTest, BadDocumentsFailWithoutACrash)
{
    const std::string good = Doc().text();
    // 100,000 nested arrays are valid JSON. A reader that calls itself for each level could run
    // out of stack here, even though the member holding them is one the load has no use for.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        std::string text;
    };
    auto withSection = [](const char* section, Json value) {
        Json doc = Json::parse(Doc().text());
        doc[section] = std::move(value);
        return doc.dump();
    };
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "static data"},
        {"an array", "[1,2]"},
        {"null", "null"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"trailing text", good + " x"},
        {"deeply nested", "{\"extra\":" + deep + "}"},
        {"bad escape", "{\"systems\":{\"data\":[{\"key\":\"\\q\"}]}}"},
        {"raw control character", "{\"systems\":{\"data\":[{\"key\":\"a\tb\"}]}}"},
        {"section not an object", withSection("systems", 5)},
        {"section null", withSection("payment_market", nullptr)},
        {"data missing", withSection("local_push", Json::object())},
        {"data not an array", withSection("ads", {{"data", "rows"}})},
        {"row not an object", withSection("systems", {{"data", Json::array({"key"})}})},
        {"row null", withSection("payment_market", {{"data", Json::array({nullptr})}})},
        {"field a number", withSection("systems", {{"data", Json::array({{{"key", 1}, {"value", "v"}}})}})},
        {"field an object", withSection("local_push", {{"data", Json::array({{{"title", Json::object()}}})}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Util::applyStaticData(c.text));
    }
}

// Pins the exact wording of the reason, since it has to lead someone to the place in the document.
// Rows are counted from 1, including rows that would be dropped, and bytes are counted from 0.
TEST_F(UtilTest, AnUnusableDocumentSaysWhyBySectionRowAndField)
{
    const std::string good = Doc().text();
    auto with = [](const std::function<void(Doc&)>& change) {
        Doc doc;
        change(doc);
        return doc.text();
    };
    auto withSection = [](const char* section, Json value) {
        Json doc = Json::parse(Doc().text());
        // A discarded value removes the section, so one helper serves both the missing and the
        // malformed cases.
        if (value.is_discarded())
            doc.erase(section);
        else
            doc[section] = std::move(value);
        return doc.dump();
    };
    Json noName = adRow("101", "x");
    noName.erase("name_key");
    Json noId = productRow("coin_2", "ON");
    noId.erase("id");
    // Longer than the part of a value that a message quotes: 80 of the 200 letters are kept,
    // followed by three dots.
    const std::string longKey(200, 'k');
    struct Case {
        const char* name;
        std::string text;
        std::string why;
    };
    // The offsets can be counted by hand. The text cut short has 20 bytes, so the fault lies at
    // byte 20, just past its end. In the text with two bytes that are not UTF-8 the stray x is
    // byte 16; counting their three-byte replacements instead would give 20.
    const Case cases[] = {
        {"empty", " \n", "static data: the document is empty"},
        {"not JSON", "static data", "static data: not valid JSON, near byte 0"},
        {"an array", "[1,2]", "static data: not a JSON object but an array"},
        {"cut short", R"({"systems":{"data":[)", "static data: not valid JSON, near byte 20"},
        // Bytes that are not UTF-8 read as U+FFFD; offsets still count the bytes as they came.
        {"fault after bytes not UTF-8", "{\"systems\":\"\xFF\xFF\",x}", "static data: not valid JSON, near byte 16"},
        {"fault at a byte not UTF-8", "{\"a\":\"\\u12\xFF\"}", "static data: not valid JSON, near byte 11"},
        {"raw control character", R"({"systems":{"data":[{"key":"a)" "\t" R"(b"}]}})", "static data: not valid JSON, near byte 29"},
        {"trailing text", good + " x", "static data: text after the JSON object, at byte " + std::to_string(good.size() + 1)},
        {"section missing", withSection("payment_market", Json(Json::value_t::discarded)),
            R"(static data: section "payment_market" is missing)"},
        {"section not an object", withSection("systems", 5), R"(static data: section "systems" must be an object, not a number)"},
        {"data missing", withSection("local_push", Json::object()), R"(static data: section "local_push" has no "data")"},
        {"data not an array", withSection("ads", {{"data", "rows"}}),
            R"(static data: section "ads": "data" must be an array, not a text)"},
        {"row not an object", with([](Doc& d) { d.payment = Json::array({productRow("coin_1", "ON"), nullptr}); }),
            R"(static data: "payment_market" row 2 must be an object, not null)"},
        {"field not a text",
            with([](Doc& d) {
                // The product in the middle is off sale but still counts as a row, so the fault in
                // the last one is reported for row 3 and not for row 2.
                d.payment = Json::array({productRow("coin_1", "ON"), productRow("coin_2", "OFF"), productRow("coin_3", "ON")});
                d.payment[2]["aos_market"] = 5;
                d.payment[2]["live"] = 1; // a later fault in the row is not the one named
            }),
            R"(static data: "payment_market" row 3: field "aos_market" must be a text or null, not a number)"},
        {"system key missing", with([](Doc& d) { d.systems = Json::array({{{"value", "1"}}}); }),
            R"(static data: "systems" row 1: field "key" is missing)"},
        {"system key twice",
            with([](Doc& d) { d.systems = Json::array({{{"key", "a"}, {"value", "1"}}, {{"key", "a"}, {"value", "2"}}}); }),
            R"(static data: "systems" row 2: field "key" repeats "a" of an earlier row)"},
        {"a long value is cut",
            with([&](Doc& d) { d.systems = Json::array({{{"key", longKey}}, {{"key", longKey}}}); }),
            R"(static data: "systems" row 2: field "key" repeats ")" + longKey.substr(0, 80) + R"(..." of an earlier row)"},
        {"product on sale without id", with([&](Doc& d) { d.payment.push_back(noId); }),
            R"(static data: "payment_market" row 2: field "id" is missing (the product is on sale))"},
        {"product on sale twice",
            with([](Doc& d) { d.payment = Json::array({productRow("coin_1", "ON"), productRow("coin_1", "ON")}); }),
            R"(static data: "payment_market" row 2: field "id" repeats "coin_1" of an earlier product on sale)"},
        {"advert id missing",
            with([](Doc& d) {
                // The Doc already holds one advert, so the added row is number 2 in the message
                // and has index 1 here.
                d.ads.push_back(adRow("1", "y"));
                d.ads[1].erase("id");
            }),
            R"(static data: "ads" row 2: field "id" is missing)"},
        {"advert id not a whole number", with([](Doc& d) { d.ads = Json::array({adRow("1o1", "x")}); }),
            R"(static data: "ads" row 1: field "id" must be a whole number, not "1o1")"},
        {"kept placement without name", with([&](Doc& d) { d.ads = Json::array({noName}); }),
            R"(static data: "ads" row 1: field "name_key" is missing (the placement's id is above 100))"},
        {"kept placement twice", with([](Doc& d) { d.ads = Json::array({adRow("101", "same"), adRow("102", "same")}); }),
            R"(static data: "ads" row 2: field "name_key" repeats "same" of an earlier placement)"},
        {"review version not numbers",
            with([](Doc& d) { d.systems.push_back({{"key", "native_aos_review_version"}, {"value", "1.1.x.0"}}); }),
            R"(static data: "systems" row with key "native_aos_review_version": field "value" "1.1.x.0" has a part that is not a whole number)"},
        // The shape of a section decides before a rule an earlier row broke.
        {"shape after a broken rule",
            with([](Doc& d) {
                // Row 2 breaks the rule against repeated keys and row 3 has the wrong shape. The
                // message names row 3, because the shapes of all rows are checked before any key
                // is compared.
                d.systems = Json::array({{{"key", "a"}}, {{"key", "a"}}, {{"key", "b"}, {"value", true}}});
            }),
            R"(static data: "systems" row 3: field "value" must be a text or null, not a boolean)"},
        // Sections fail in the load's order, not the text's ("ads" is written first here).
        {"first section in the load's order",
            with([](Doc& d) {
                d.ads = Json::array({adRow("x", "x")});
                d.payment = Json::array({nullptr});
            }),
            R"(static data: "payment_market" row 1 must be an object, not null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetProcessState();
        // A marker the loader would not write itself. It shows that a failure replaces the text
        // and, after the loop, that a success leaves it alone.
        std::string why = "(not set)";
        EXPECT_FALSE(Util::applyStaticData(c.text, &why));
        EXPECT_EQ(why, c.why);
    }
    std::string why = "(not set)";
    EXPECT_TRUE(Util::applyStaticData(good, &why));
    EXPECT_EQ(why, "(not set)") << "a usable document says nothing";
}

// Unknown members are skipped at each level: in a row, next to a section's data and beside the
// sections. Texts reach the maps as UTF-8 whether they were written directly or as escapes.
TEST_F(UtilTest, MembersTheRecordsDoNotNameAreIgnoredAndTextsAreDecoded)
{
    Json doc = Json::parse(Doc().text());
    doc["systems"]["data"] = Json::array({{{"key", "caf\u00e9 \U0001F3B0"}, {"value", "v"}, {"extra", {{"deep", {1, 2.5e3, true}}}}}});
    doc["systems"]["version"] = 3;
    doc["other_section"] = {{"data", "anything"}};
    std::string text = doc.dump(2); // white space between tokens too
    ASSERT_TRUE(Util::applyStaticData(text));
    EXPECT_TRUE(Environment::m_StaticSystemData.contains("café 🎰"));

    // The key holds a simple escape, a surrogate pair that joins into one character, and a high
    // surrogate with no partner. The last one cannot be written in UTF-8, so it is replaced and
    // the load goes on.
    std::string escaped = R"({"systems":{"data":[{"key":"\u00e9\ud83c\udfb0\ud800","value":"a\"b\\c\/d\n"}]},)"
                          R"("payment_market":{"data":[]},"local_push":{"data":[]},"ads":{"data":[]}})";
    ASSERT_TRUE(Util::applyStaticData(escaped));
    EXPECT_EQ(Environment::m_StaticSystemData.begin()->first, "é🎰\xEF\xBF\xBD") << "a lone surrogate reads as U+FFFD";
    EXPECT_EQ(Environment::m_StaticSystemData.begin()->second, "a\"b\\c/d\n");

    // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it. Only the
    // first byte is replaced and the bracket stays, giving "a", U+FFFD, "(".
    std::string badBytes = R"({"systems":{"data":[{"key":"a)" + std::string("\xC3\x28", 2)
        + R"(","value":""}]},"payment_market":{"data":[]},"local_push":{"data":[]},"ads":{"data":[]}})";
    ASSERT_TRUE(Util::applyStaticData(badBytes));
    EXPECT_EQ(Environment::m_StaticSystemData.begin()->first, "a\xEF\xBF\xBD(");
}

// The load copies what the maps keep out of the download, whose buffer is then free to go;
// a decoded text of a row it reads and drops lives until the row's rules are applied.
TEST_F(UtilTest, TheMapsKeepTheirTextsAfterTheDownloadIsGone)
{
    Environment::launch_title = "Spin!";
    std::string text = R"({"systems":{"data":[{"key":"k\u0031","value":"v\u0031"},{"key":"k2","value":"v2"}]},)"
                       R"("payment_market":{"data":[{"id":"p\u0031","aos_market":"a\u0031","ios_market_live":"i\u0031",)"
                       R"("instant_market":"\u0078","live":"O\u004E"}]},)"
                       R"("local_push":{"data":[{"title":"Sp\u0069n!","message":"\u0062ack"}]},)"
                       R"("ads":{"data":[{"id":"1\u00301","name_key":"n\u0031","param":"x\"y","enabled":"1"}]}})";
    ASSERT_TRUE(Util::applyStaticData(text));
    // Overwrites the buffer instead of freeing it, so a map entry that still pointed into it would
    // read as a run of # and fail the comparisons.
    std::fill(text.begin(), text.end(), '#');

    EXPECT_EQ(keysOf(Environment::m_StaticSystemData), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(Environment::m_StaticSystemData.at("k1"), "v1");
    EXPECT_EQ(Environment::m_StaticSystemData.at("k2"), "v2");
    ASSERT_TRUE(Environment::m_StaticPaymentMarketData.contains("p1")) << "\"live\" read as ON";
    EXPECT_EQ(Environment::m_StaticPaymentMarketData.at("p1"), (PaymentData_ProductID{"p1", "a1", "i1"}));
    EXPECT_EQ(Environment::internalLink.link, "Spin!");
    ASSERT_TRUE(Environment::m_StaticAdsData.contains("n1"));
    const StaticData_AdsData& ad = Environment::m_StaticAdsData.at("n1");
    EXPECT_EQ(ad.id, "101");
    EXPECT_EQ(ad.param, "x\"y");
    EXPECT_EQ(ad.enabled, "1");
    EXPECT_EQ(ad.name_key, "n1");
}

// A record is joined as id, enabled, name_key and preload. Empty fields keep their commas, so the
// second one gives "102,,inter,", and records are separated by a line break with none after the
// last.
TEST_F(UtilTest, AdvertTextFormsJoinTheirFields)
{
    StaticDataAdsData ads;
    StaticData_AdsData first;
    first.id = "101";
    first.enabled = "1";
    first.name_key = "reward_main";
    first.preload = "Y";
    StaticData_AdsData second;
    second.id = "102";
    second.name_key = "inter";
    ads.data = {first, second};
    EXPECT_EQ(first.ToString(), "101,1,reward_main,Y");
    EXPECT_EQ(ads.ToString(), "101,1,reward_main,Y\n102,,inter,");
    EXPECT_EQ(StaticDataAdsData{}.ToString(), "");
}

// --- The network operations over a loopback server.

struct UtilHttpTest : UtilTest {
    engine::test::LoopbackServer server;
    engine::test::Gate release;
    UtilHttpTest()
    {
        server.http().Get("/static.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Doc().text(), "application/json");
        });
        server.http().Get("/missing.json", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server.http().Get("/garbage.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>", "text/html");
        });
        // Holds its answer back until the gate opens, so a test can decide what happens while the
        // request is still under way.
        server.http().Get("/slow.json", [this](const httplib::Request&, httplib::Response& res) {
            release.wait();
            res.set_content(Doc().text(), "application/json");
        });
        server.http().Get("/version.txt", [this](const httplib::Request&, httplib::Response& res) {
            ++versionRequests;
            res.status = versionStatus;
            res.set_content(versionBody, "text/plain");
        });
        server.http().Get("/api", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
        server.start();
    }
    ~UtilHttpTest() override
    {
        // The gate opens first, because a handler still waiting on it could not finish and
        // stopping the server might then wait for it. The server stops here, before the members
        // its handlers use are destroyed.
        release.open();
        server.stop();
    }
    std::string versionBody;
    int versionStatus = 200;
    // Counted by the server's handler and read by the test, hence atomic.
    std::atomic<int> versionRequests{0};
};

// An HTTP error, a body that is not JSON and a refused connection all arrive as one false, just as
// a good document arrives as one true.
TEST_F(UtilHttpTest, StaticDataLoadReportsOnceWithTheOutcome)
{
    struct Case {
        const char* path;
        bool ok;
    };
    const Case cases[] = {{"/static.json", true}, {"/missing.json", false}, {"/garbage.json", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Environment::staticDataFrontURL = server.url(c.path);
        std::vector<bool> reports;
        Util::GetStaticData(owner(), [&](bool ok) { reports.push_back(ok); });
        // The callback must not run inside the call itself; the outcome is delivered by a later
        // frame.
        EXPECT_TRUE(reports.empty());
        ASSERT_TRUE(framesUntil([&] { return !reports.empty(); }));
        // A few more frames after the first report, so that a second one would show up in the
        // comparison.
        for (int i = 0; i < 3; ++i)
            rt.frame();
        EXPECT_EQ(reports, std::vector<bool>{c.ok});
    }
    // A port with no listener makes the connection itself fail, unlike the cases above, where a
    // server did answer.
    Environment::staticDataFrontURL = "http://127.0.0.1:" + std::to_string(engine::test::unusedLoopbackPort()) + "/static.json";
    std::vector<bool> reports;
    Util::GetStaticData(owner(), [&](bool ok) { reports.push_back(ok); });
    ASSERT_TRUE(framesUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, std::vector<bool>{false}) << "connection refused";
}

// When the component that started a load is destroyed, the callback must not run and the maps must
// stay empty, even if the answer arrives afterwards.
TEST_F(UtilHttpTest, StaticDataLoadStopsWithItsOwner)
{
    Environment::staticDataFrontURL = server.url("/slow.json");
    engine::Component& holder = owner();
    bool called = false;
    Util::GetStaticData(holder, [&](bool) { called = true; });
    // The owner is destroyed and a frame is run before the gate opens, so no answer can have been
    // delivered while it was still there.
    holder.object().destroy();
    rt.frame();
    release.open();
    // Nothing is expected to happen, so there is no condition to wait for. The rounds give the
    // late answer time to arrive and be dropped.
    for (int i = 0; i < 20; ++i) {
        testsupport::awaitHandBack(std::chrono::milliseconds(10));
        rt.frame();
    }
    EXPECT_FALSE(called);
    EXPECT_TRUE(Environment::m_StaticSystemData.empty());
}

// A new version is stored and the cache flag set to 1 only when the answer succeeded and holds a
// text that is neither empty nor equal to the stored one. In the other cases both stay as they
// were and no error reaches the caller. The server error carries a body that would otherwise be
// accepted, so the status alone must rule it out.
TEST_F(UtilHttpTest, VersionCheckStoresANewScriptVersionOnly)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string storedBefore;
        std::string storedAfter;
        int cacheClear;
    };
    const Case cases[] = {
        {"new version", 200, R"({"js_version":"42"})", "41", "42", 1},
        {"first version", 200, R"({"js_version":"42"})", "", "42", 1},
        {"same version", 200, R"({"js_version":"42"})", "42", "42", 0},
        {"empty version", 200, R"({"js_version":""})", "41", "41", 0},
        {"no version member", 200, R"({"other":"42"})", "41", "41", 0},
        {"null record", 200, "null", "41", "41", 0},
        {"not JSON", 200, "v42", "41", "41", 0},
        {"version not a text", 200, R"({"js_version":42})", "41", "41", 0},
        {"server error", 500, R"({"js_version":"42"})", "41", "41", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetProcessState();
        Environment::vantrelURL = server.url("");
        prefsStore.setString(Environment::KEY_JS_VERSION, c.storedBefore);
        prefsStore.setInt(Environment::KEY_JS_CACHE_CLEAR, 0);
        versionStatus = c.status;
        versionBody = c.body;
        engine::Component& holder = owner();
        engine::TaskId id = Util::GetVersionData(holder);
        // Checked before a frame has run: the stored version is loaded during the call itself and
        // not when the answer comes.
        EXPECT_EQ(Environment::m_JSVersion, c.storedBefore) << "read before the request";
        // The check takes no callback, so the runtime having no tasks left is the sign that it has
        // ended.
        ASSERT_TRUE(framesUntil([&] { return rt.taskCount() == 0; })) << id;
        EXPECT_EQ(prefsStore.getString(Environment::KEY_JS_VERSION), c.storedAfter);
        EXPECT_EQ(Environment::m_JSVersion, c.storedAfter);
        EXPECT_EQ(prefsStore.getInt(Environment::KEY_JS_CACHE_CLEAR), c.cacheClear);
    }
    EXPECT_FALSE(prefsStore.hasKey("JS_VERSION")) << "the key has its eight spaces";
}

// With no preference store there is nothing to compare with or write to, so the check ends without
// a request and leaves the version in memory as it is. The server would offer a different version,
// which would show if it were asked.
TEST_F(UtilHttpTest, VersionCheckWithoutAStoreAsksNothing)
{
    Environment::vantrelURL = server.url("");
    Environment::m_JSVersion = "41";
    versionBody = R"({"js_version":"42"})";
    engine::setPrefs(nullptr);
    Util::GetVersionData(owner());
    ASSERT_TRUE(framesUntil([&] { return rt.taskCount() == 0; }));
    EXPECT_EQ(versionRequests.load(), 0);
    EXPECT_EQ(Environment::m_JSVersion, "41");
}

TEST_F(UtilHttpTest, GeneralRequestPassesTheBodyOrTheErrorText)
{
    std::vector<std::string> seen;
    auto success = [&](const std::string& body) { seen.push_back("ok " + body); };
    auto fail = [&](const std::string& error) { seen.push_back("fail " + error); };

    Util::GetRequestAPI(owner(), server.url("/api"), success, fail);
    ASSERT_TRUE(framesUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], "ok pong");

    Util::GetRequestAPI(owner(), server.url("/missing.json"), success, fail);
    ASSERT_TRUE(framesUntil([&] { return seen.size() == 2; }));
    // Looks for the prefix at position 0 only. The wording after it is left open, but the size
    // check below wants more than the 5 characters of "fail ".
    EXPECT_EQ(seen[1].rfind("fail ", 0), 0u);
    EXPECT_GT(seen[1].size(), 5u) << "carries the request's error text";

    // An exception thrown by the success callback does not escape into the frame. Its text goes to
    // the failure callback, so one request can call both.
    Util::GetRequestAPI(owner(), server.url("/api"), [](const std::string&) { throw std::runtime_error("bad body"); }, fail);
    ASSERT_TRUE(framesUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2], "fail bad body");

    // Without callbacks, outcomes are dropped.
    Util::GetRequestAPI(owner(), server.url("/missing.json"), {}, {});
    Util::GetRequestAPI(owner(), server.url("/api"), {}, {});
    EXPECT_TRUE(framesUntil([&] { return rt.taskCount() == 0; }));
}

// The three requests wait at the same time on a host that does not answer, and each must end by
// its time limit: one false, one failure that mentions the timeout, and a version check that
// changes nothing.
TEST_F(UtilHttpTest, StalledHostEndsEachRequestAsAFailedOne)
{
    engine::test::StalledServer stalled;
    // Set before the requests start, and far below the ten seconds framesUntil allows, so a
    // request that ignored it would fail the test.
    Environment::requestTimeout = std::chrono::milliseconds(200);
    Environment::staticDataFrontURL = stalled.url("/static.json");
    Environment::vantrelURL = stalled.url("");
    prefsStore.setString(Environment::KEY_JS_VERSION, "41");

    std::vector<bool> staticReports;
    std::vector<std::string> apiOutcomes;
    Util::GetStaticData(owner(), [&](bool ok) { staticReports.push_back(ok); });
    Util::GetVersionData(owner());
    Util::GetRequestAPI(owner(), stalled.url("/api"), [&](const std::string& body) { apiOutcomes.push_back("ok " + body); },
        [&](const std::string& error) { apiOutcomes.push_back("fail " + error); });
    ASSERT_TRUE(framesUntil([&] { return rt.taskCount() == 0; }));

    EXPECT_EQ(staticReports, std::vector<bool>{false});
    ASSERT_EQ(apiOutcomes.size(), 1u);
    EXPECT_EQ(apiOutcomes[0].rfind("fail ", 0), 0u) << apiOutcomes[0];
    EXPECT_NE(apiOutcomes[0].find("timed out"), std::string::npos) << apiOutcomes[0];
    EXPECT_EQ(Environment::m_JSVersion, "41");
    EXPECT_EQ(prefsStore.getInt(Environment::KEY_JS_CACHE_CLEAR), 0);
}

// --- Text and image utilities.

TEST(UtilText, Base64OfUtf8TextAndBack)
{
    struct Case {
        std::string text;
        std::string base64;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"한글", "7ZWc6riA"},
        {"a'b\n", "YSdiCg=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Util::Base64Encoding(c.text), c.base64);
        EXPECT_EQ(Util::Base64Decoding(c.base64), c.text);
    }
    EXPECT_EQ(Util::Base64Decoding("Zm9v\r\nYmFy"), "foobar") << "white space is skipped";
}

// The encoding chooses the bytes that are put into base64. "A€" in Unicode is 41 00 AC 20, low
// byte first, and the big-endian form swaps each pair. A character the encoding lacks becomes "?",
// which is 3F, so "é€" in Latin1 is E9 3F. The last case takes four bytes, since a character above
// U+FFFF needs a surrogate pair.
TEST(UtilText, Base64InOtherEncodings)
{
    EXPECT_EQ(Util::Base64Encoding("A€", TextEncoding::Unicode), "QQCsIA==");
    EXPECT_EQ(Util::Base64Encoding("A€", TextEncoding::BigEndianUnicode), "AEEgrA==");
    EXPECT_EQ(Util::Base64Encoding("é€", TextEncoding::Latin1), "6T8=");
    EXPECT_EQ(Util::Base64Encoding("é", TextEncoding::ASCII), "Pw==");
    EXPECT_EQ(Util::Base64Decoding("QQCsIA==", TextEncoding::Unicode), "A€");
    EXPECT_EQ(Util::Base64Decoding("AEEgrA==", TextEncoding::BigEndianUnicode), "A€");
    EXPECT_EQ(Util::Base64Decoding("6Q==", TextEncoding::Latin1), "é");
    EXPECT_EQ(Util::Base64Decoding("6Q==", TextEncoding::ASCII), "?");
    EXPECT_EQ(Util::Base64Decoding("6Q=="), "\xEF\xBF\xBD") << "not UTF-8";
    EXPECT_EQ(Util::Base64Encoding("\U0001F3B0", TextEncoding::Unicode), "PNiw3w==");
}

TEST(UtilText, Base64DecodingRefusesWhatIsNotBase64)
{
    // In turn: a length that is not a multiple of four, a sign outside the alphabet, a letter
    // after the padding, too much padding, and padding at the front.
    for (const char* text : {"Zm9", "Zm9v!", "Zg=a", "Z===", "=Zg="}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Util::Base64Decoding(text), std::invalid_argument);
    }
}

TEST(UtilText, Utf16ToUtf8)
{
    EXPECT_EQ(Util::Utf16ToUtf8(u"caf\u00e9"), "café");
    EXPECT_EQ(Util::Utf16ToUtf8(u"\U0001F3B0 slots"), "🎰 slots");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // The literal is split before the b, which would otherwise be read as another digit of the hex
    // escape.
    EXPECT_EQ(Util::Utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Util::Utf16ToUtf8(u""), "");
}

// Collects a picture from the stb writer, which may deliver it in several pieces, and returns it
// as a data address. The header names no picture type, so the decoder has to tell PNG from JPEG by
// the bytes.
std::string encoded(const std::function<int(stbi_write_func*, void*)>& write)
{
    std::string bytes;
    write([](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
        &bytes);
    return "data:image;base64," + Util::Base64Encoding(bytes);
}

TEST(UtilImage, SpriteFromBase64DecodesPngAndJpeg)
{
    const unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    // PNG loses nothing, so all 24 bytes must come back unchanged, including the alpha of 128. The
    // 12 is the length of a row: 3 pixels of 4 bytes.
    std::string png = encoded([&](stbi_write_func* f, void* c) { return stbi_write_png_to_func(f, c, 3, 2, 4, pixels, 12); });
    auto sprite = Util::SpriteFromBase64(png);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->width, 3);
    EXPECT_EQ(sprite->height, 2);
    EXPECT_EQ(sprite->rgba, std::vector<std::uint8_t>(std::begin(pixels), std::end(pixels)));

    // JPEG is lossy and has no alpha, so the grey is compared with a tolerance of 3 and the alpha
    // is expected to be filled in as 255. Three bytes per pixel go in and four come out.
    std::vector<unsigned char> grey(16 * 8 * 3, 128);
    std::string jpeg = encoded([&](stbi_write_func* f, void* c) { return stbi_write_jpg_to_func(f, c, 16, 8, 3, grey.data(), 90); });
    auto photo = Util::SpriteFromBase64(jpeg);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width, 16);
    EXPECT_EQ(photo->height, 8);
    ASSERT_EQ(photo->rgba.size(), 16u * 8u * 4u);
    EXPECT_NEAR(photo->rgba[0], 128, 3);
    EXPECT_EQ(photo->rgba[3], 255);
}

// Each input fails at a different stage: no comma to mark where the data begins, valid base64 that
// holds no picture, and data that is not base64. All three give the same exception type.
TEST(UtilImage, SpriteFromBase64RefusesWhatIsNoPicture)
{
    EXPECT_THROW(Util::SpriteFromBase64("no comma here"), std::invalid_argument);
    EXPECT_THROW(Util::SpriteFromBase64("data:image/png;base64," + Util::Base64Encoding("not a picture")), std::invalid_argument);
    EXPECT_THROW(Util::SpriteFromBase64("data:image/png;base64,%%%%"), std::invalid_argument);
}

} // namespace
} // namespace vantrel
