/*
 * Pins the app's configuration: stored key names, built-in values, the defaults of a new process
 * and the build plan. Most of it is static state shared by all tests, so the fixture restores it
 * before and after each one. Values given to setBuiltIns show only after resetProcessState, which
 * makes the order of those two calls matter. The Environment asset is reached separately, through
 * Instance, which looks in the resources of the current Runtime.
 */
#include "app/common/config/Environment.hpp"

#include "app/common/core/ProcessState.hpp"
#include "app/common/login/LoginKeys.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>

namespace vantrel {
namespace {

struct EnvironmentTest : ::testing::Test {
    EnvironmentTest()
    {
        // Empty built-ins go in before the reset because the reset is what applies them. The other
        // way round, a host address set by the former test would stay in the static fields.
        Environment::setBuiltIns({});
        resetProcessState();
    }
    ~EnvironmentTest() override
    {
        Environment::setBuiltIns({});
        resetProcessState();
    }
};

// An asset of an unrelated type, registered under the name "Environment" to make the typed load
// come back empty.
struct OtherAsset : engine::Asset {};

TEST_F(EnvironmentTest, VersionHasFourParts)
{
    // The build plan test expects the same number in two pieces, 1.1.2 and 165, so a version
    // change has to reach both tests.
    EXPECT_EQ(Environment::getVersion(), "1.1.2.165");
    EXPECT_TRUE(std::regex_match(Environment::getVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

TEST_F(EnvironmentTest, ScriptVersionKeyHasEightTrailingSpaces)
{
    const std::string& key = Environment::KEY_JS_VERSION;
    // Ten characters plus eight spaces make 18. ASSERT guards the lines below, since substr(10)
    // throws on a string shorter than ten.
    ASSERT_EQ(key.size(), 18u);
    EXPECT_EQ(key.substr(0, 10), "JS_VERSION");
    EXPECT_EQ(key.substr(10), std::string(8, ' '));

    engine::MemoryPrefStore store;
    store.setString("JS_VERSION", "20240101");
    EXPECT_FALSE(store.hasKey(Environment::KEY_JS_VERSION));
    EXPECT_EQ(store.getString(Environment::KEY_JS_VERSION, ""), "") << "the key without spaces is another key";
    // Writing the padded key leaves the short one at 20240101, so the two entries are separate in
    // both directions.
    store.setString(Environment::KEY_JS_VERSION, "20240202");
    EXPECT_EQ(store.getString("JS_VERSION", ""), "20240101");
}

TEST_F(EnvironmentTest, StoredKeysKeepTheirInstalledNames)
{
    // Installs already hold values under these keys.
    EXPECT_EQ(Environment::KEY_LANGUAGE, "us");
    EXPECT_EQ(Environment::APPLOG_FIRST_LAUNCH, "app_first_launch");
    EXPECT_EQ(Environment::KEY_PURCHASING_LIST_V3, "PURCHASING_LIST_V3");
    EXPECT_EQ(Environment::KEY_DEVICE_NOTIFICATION, "NOTI");

    // The store returns the given default for an absent key, and deleting an absent key is no
    // error, so neither needs a hasKey check first.
    engine::MemoryPrefStore store;
    EXPECT_EQ(store.getInt(Environment::APPLOG_FIRST_LAUNCH, 0), 0) << "a fresh install reads as first launch";
    EXPECT_NO_THROW(store.deleteKey(Environment::KEY_LINE_LOGIN_SYNC_MARKING));
    EXPECT_FALSE(store.hasKey(Environment::KEY_LINE_LOGIN_SYNC_MARKING));
}

TEST_F(EnvironmentTest, TokenKeysAreTheFourCredentials)
{
    // Compared as a whole set, so a key added or dropped fails here. LOGIN_AUDID_KEY is a login
    // key too but is not counted among the tokens.
    EXPECT_EQ(LoginKeys::tokenKeys(),
        (std::set<std::string>{"FB_ACCESSTOKEN", "FB_OIDCTOKEN", "APPLE_ACCESSTOKEN", "LINE_ACCESSTOKEN"}));
    EXPECT_FALSE(LoginKeys::tokenKeys().contains(LoginKeys::LOGIN_AUDID_KEY));
}

TEST_F(EnvironmentTest, DefaultsOfANewProcess)
{
    // A new process points at the live site; vantrelURL is the address that can change later, for
    // example to the review site.
    EXPECT_EQ(Environment::vantrelURL, Environment::baseURL);
    EXPECT_FALSE(Environment::review_set_by_launcher);
    EXPECT_TRUE(Environment::m_bFirstLauncherCmdExec);
    EXPECT_FALSE(Environment::m_isStaticLoaded);
    EXPECT_FALSE(Environment::line_first_login);
    EXPECT_EQ(Environment::UDID, "");
    EXPECT_EQ(Environment::launch_url, "");
    EXPECT_EQ(Environment::m_JSVersion, "");
    EXPECT_TRUE(Environment::m_StaticSystemData.empty());
    EXPECT_TRUE(Environment::m_StaticAdsData.empty());
    EXPECT_EQ(Environment::loginInfo, LoginInfo{});
    EXPECT_FALSE(Environment::internalLink.isPending());
    EXPECT_EQ(Environment::STORE_URL, "market://details?id=com.orbenda.vantrel");
    EXPECT_EQ(Environment::getStoreTypeString(), "a");
    EXPECT_FALSE(Environment::isiOSVersion12());
    EXPECT_FALSE(Environment::isiOSVersion13Over());
    EXPECT_TRUE(Environment::isiOSVersionOver("99.0"));
}

TEST_F(EnvironmentTest, BuiltInValuesHaveTheirIssuedForms)
{
    struct Case {
        const char* name;
        const std::string& value;
        const char* pattern;
    };
    const Case cases[] = {
        {"live site", Environment::baseURL, R"(https://[^/]+)"},
        {"review site", Environment::baseURL_REVIEW, R"(https://[^/]+)"},
        {"static sheet", Environment::staticDataBaseURL, R"(https://[^/]+/resource/static/sheet\.json\?name=)"},
        {"static data", Environment::staticDataFrontURL, R"(https://[^/]+/static\.json)"},
        {"game page app id", Environment::vantrelStageAppID, R"(\d{16})"},
        {"attribution key", Environment::appsFlyer_DevKey, R"([A-Za-z0-9]{22})"},
        {"App Store id", Environment::appsFlyer_AppID, R"(id\d{10})"},
        {"push app id", Environment::oneSignal_AppID, R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})"},
        {"AdMob app id", Environment::adMob_AppID, R"(ca-app-pub-\d{16}~\d{10})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(std::regex_match(c.value, std::regex(c.pattern))) << c.value;
    }
    // The prefix "ca-app-pub-" has 11 characters, then 16 digits, the tilde and 10 digits: 11 + 16
    // + 1 + 10 = 38.
    EXPECT_EQ(Environment::adMob_AppID.size(), 38u);
}

TEST_F(EnvironmentTest, NewProcessRestoresDefaultsAndKeepsTheHostsBuiltIns)
{
    // Two fields are overridden and the others keep their defaults, which is why
    // staticDataFrontURL is later compared with a default-built object.
    EnvironmentBuiltIns hosts;
    hosts.baseURL = "http://127.0.0.1:8431";
    hosts.baseURL_REVIEW = "http://127.0.0.1:8432";
    Environment::setBuiltIns(hosts);
    EXPECT_NE(Environment::baseURL, hosts.baseURL) << "built-ins apply at the next process";

    resetProcessState();
    EXPECT_EQ(Environment::baseURL, "http://127.0.0.1:8431");
    // The reset sets vantrelURL from the host's baseURL, not from the address compiled in.
    EXPECT_EQ(Environment::vantrelURL, "http://127.0.0.1:8431");
    EXPECT_EQ(Environment::baseURL_REVIEW, "http://127.0.0.1:8432");
    EXPECT_EQ(Environment::staticDataFrontURL, EnvironmentBuiltIns{}.staticDataFrontURL);

    // Held across the reset below. Code may keep such a reference because the reset empties the
    // map in place; assigning through it after a replacement would miss the map in use.
    StaticTable<StaticData_AdsData>& ads = Environment::m_StaticAdsData;
    // From here the test changes one value of each kind, an address, a string, flags, structs and
    // maps, so the reset below has something to undo in each.
    Environment::vantrelURL = Environment::baseURL_REVIEW;
    Environment::UDID = "38400000-8cf0-11bd-b23e-10b96e40000d";
    Environment::m_bFirstLauncherCmdExec = false;
    Environment::m_isStaticLoaded = true;
    Environment::loginInfo.account_site = Environment::ACCOUNTSITE_TYPE_AOS_GUEST;
    Environment::internalLink = {"localpush", "Daily bonus"};
    Environment::m_StaticSystemData["native_app_url_live"] = "https://other.example";
    ads["rewarded_main"].id = "101";

    resetProcessState();
    EXPECT_EQ(Environment::vantrelURL, "http://127.0.0.1:8431");
    EXPECT_EQ(Environment::UDID, "");
    EXPECT_TRUE(Environment::m_bFirstLauncherCmdExec);
    EXPECT_FALSE(Environment::m_isStaticLoaded);
    EXPECT_EQ(Environment::loginInfo.account_site, "");
    EXPECT_FALSE(Environment::internalLink.isPending());
    EXPECT_TRUE(Environment::m_StaticSystemData.empty());
    EXPECT_EQ(&ads, &Environment::m_StaticAdsData) << "the maps are the same objects in every process";
    EXPECT_TRUE(ads.empty());
    // The host's built-ins are not among the things a reset clears, so a host sets them once and
    // they hold for later processes.
    EXPECT_EQ(Environment::builtIns(), hosts);
}

TEST_F(EnvironmentTest, InternalLinkIsPendingOnlyWithBothFields)
{
    Environment::InternalLink& link = Environment::internalLink;
    // A type without a link is not enough. The pair becomes pending when the second field is
    // filled, and clear empties both, so a link that has been handled does not stay pending.
    link.type = "localpush";
    EXPECT_FALSE(link.isPending());
    link.link = "Daily bonus";
    EXPECT_TRUE(link.isPending());
    link.clear();
    EXPECT_EQ(link.type, "");
    EXPECT_EQ(link.link, "");
    EXPECT_FALSE(link.isPending());
}

TEST_F(EnvironmentTest, StaticMapsWalkInInsertionOrder)
{
    // Chosen so that insertion order differs from sorted order, which would begin with "a" and
    // "b".
    for (const char* key : {"native_app_url_review", "b", "native_app_url_live", "a"})
        Environment::m_StaticSystemData[key] = key;
    std::vector<std::string> order;
    for (const auto& [key, value] : Environment::m_StaticSystemData)
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"native_app_url_review", "b", "native_app_url_live", "a"}));
}

TEST_F(EnvironmentTest, InstanceLoadsTheAssetOnceAndFallsBackToAnEmptyOne)
{
    engine::ManualClock clock;
    {
        engine::Runtime rt(clock);
        auto asset = std::make_shared<Environment>();
        rt.resources().addAsset("Environment", asset);
        EXPECT_EQ(&Environment::Instance(), asset.get());
        // A second asset under the same name does not change the answer, since Instance keeps the
        // one it found first.
        rt.resources().addAsset("Environment", std::make_shared<Environment>());
        EXPECT_EQ(&Environment::Instance(), asset.get()) << "cached";
    }

    // Drops the cached instance, so the next call has to look in the new runtime's resources.
    resetProcessState();
    engine::Runtime rt(clock);
    rt.resources().addAsset("Environment", std::make_shared<OtherAsset>());
    // The registered asset has the wrong type, so the typed load gives null and Instance supplies
    // an object of its own. That one is cached as well: the next call returns the same address.
    Environment& fallback = Environment::Instance();
    EXPECT_EQ(&Environment::Instance(), &fallback);
    EXPECT_EQ(rt.resources().load<Environment>("Environment"), nullptr);
}

TEST_F(EnvironmentTest, BuildPlansTheThreeScenesAtTheAppVersion)
{
    using Platform = Environment::BuildPlatform::Platform;
    EXPECT_EQ(static_cast<int>(Platform::Android), 0);
    EXPECT_EQ(static_cast<int>(Platform::iOS), 1);

    Environment::BuildPlan plan = Environment::Vantrel_Build(Platform::Android);
    EXPECT_EQ(plan.scenes, (std::vector<std::string>{"SplashScene", "IntroScene", "InGameScene"}));
    EXPECT_EQ(plan.bundleVersion, "1.1.2");
    EXPECT_EQ(plan.versionCode, 165);
    EXPECT_EQ(plan.projectName, "Vantrel");
    EXPECT_EQ(Environment::Vantrel_Build(Platform::iOS).platform, Platform::iOS);

    // Each call has one wrong argument, so the throw can be put down to it: first an empty scene
    // list, then a bundle version with four parts where three are expected.
    EXPECT_THROW(Environment::Vantrel_BatchBuild(Platform::Android, {}, "Vantrel", 165, "1.1.2"), std::invalid_argument);
    EXPECT_THROW(Environment::Vantrel_BatchBuild(Platform::Android, {"SplashScene"}, "Vantrel", 165, "1.1.2.165"),
        std::invalid_argument);
}

} // namespace
} // namespace vantrel
