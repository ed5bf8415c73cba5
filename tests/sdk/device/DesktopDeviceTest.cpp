#include "support/TempDir.hpp"
#include "sdk/device/AdvertisingIdFile.hpp"
#include "sdk/device/DesktopDevice.hpp"
#include "sdk/device/Locale.hpp"

#include "engine/native/NativeClasses.hpp"
#include "sdk/Sandbox.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <sys/stat.h>

using engine::JArgs;
using engine::JObject;
using engine::JValue;
using engine::NativeError;

namespace sdk {
namespace {

// These strings are the lookup keys of the registry, so they must match the registered class names
// exactly.
const char* kArdo = "com.orbenda.orbendaplugin.ArdoPlugin";
const char* kVantrel = "com.orbenda.vantrelplugin.VantrelPlugin";
const char* kAdid = "com.google.android.gms.ads.identifier.AdvertisingIdClient";

using testsupport::TempDir;

struct DesktopDeviceTest : ::testing::Test {
    // Resetting on the way in as well as on the way out keeps a test independent of whatever ran
    // before it in the same process.
    DesktopDeviceTest() { engine::resetNativeClasses(); }
    ~DesktopDeviceTest() override
    {
        engine::resetNativeClasses();
        // An observer may capture locals of the test body, which are gone by now, so it must not
        // stay installed.
        setCallObserver(nullptr);
    }

    // Reads the current activity from the player class, the value that the plugin and the
    // advertising id client take as their context. The classes must be registered first.
    static JValue activity()
    {
        return engine::nativeClasses().getStatic(engine::kPlayerClassName, engine::kCurrentActivityField);
    }
    // Takes the two steps a game takes: ask the client class for an info object, then ask that
    // object for its id. A NativeError from either step reaches the caller.
    static std::string advertisingId()
    {
        auto info = engine::nativeClasses().callStatic<std::shared_ptr<JObject>>(kAdid, "getAdvertisingIdInfo", {activity()});
        return info->call<std::string>("getId");
    }
    // Returns the shared plugin object made ready for country queries, which throw until
    // setContext has been called.
    static std::shared_ptr<JObject> plugin()
    {
        auto p = engine::nativeClasses().callStatic<std::shared_ptr<JObject>>(kVantrel, "instance");
        p->call("setContext", {activity()});
        return p;
    }
};

TEST(LocaleTest, CountryIsTheTerritoryOfTheLocaleName)
{
    struct Case {
        const char* locale;
        const char* country;
    };
    // The country is the part after "_" or "-", cut at "." or "@" and put in upper case:
    // "sr_RS.UTF-8@latin" gives "RS" and "pt_br.utf8" gives "BR". A numeric area such as 419
    // counts too, while a territory containing a space is refused.
    const Case cases[] = {
        {"ja_JP.UTF-8", "JP"},
        {"en_US", "US"},
        {"de_DE@euro", "DE"},
        {"sr_RS.UTF-8@latin", "RS"},
        {"pt_br.utf8", "BR"},
        {"es_419.UTF-8", "419"},
        {"en-GB", "GB"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
        {"en", ""},
        {"en_", ""},
        {"en_U S", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(countryFromLocale(c.locale), c.country);
    }
}

TEST(LocaleTest, MessagesLocaleFollowsTheCLibrarysOrder)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* expected;
    };
    const Case cases[] = {
        {"LC_ALL wins", {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "ja_JP.UTF-8"}}, "fr_FR.UTF-8"},
        {"then LC_MESSAGES", {{"LC_MESSAGES", "de_DE"}, {"LANG", "ja_JP.UTF-8"}}, "de_DE"},
        {"an empty one is skipped", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
        {"nothing set", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for getenv: null means unset, which differs from set but empty. The returned
        // pointer refers to text inside the case's map, which outlives the call.
        EXPECT_EQ(messagesLocale([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        }),
            c.expected);
    }
}

TEST_F(DesktopDeviceTest, AdvertisingIdIsStableAcrossRegistrationsAndPrivate)
{
    TempDir dir;
    DesktopDeviceFacts facts;
    // This subfolder does not exist yet, so storing the id also has to create it.
    facts.dataDir = dir.path() / "data";

    registerDesktopNativeClasses(facts);
    std::string first = advertisingId();
    EXPECT_TRUE(AdvertisingIdFile::isUuid(first)) << first;
    // In the 8-4-4-4-12 text form of a UUID, index 14 is the first digit of the third group, which
    // holds the version; 4 means random.
    EXPECT_EQ(first[14], '4') << "a random UUID";

    // Dropping the classes and registering them again with the same folder imitates a relaunch, so
    // the id can only match if it was read back from disk.
    engine::resetNativeClasses();
    registerDesktopNativeClasses(facts);
    EXPECT_EQ(advertisingId(), first);

    struct stat st {};
    ASSERT_EQ(::stat(AdvertisingIdFile(facts.dataDir).path().c_str(), &st), 0);
    // The mask keeps just the permission bits, since st_mode also carries the file type. Owner
    // read and write is the whole permission set expected.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TempDir other;
    EXPECT_NE(AdvertisingIdFile(other.path()).loadOrCreate(), first) << "another machine, another id";
}

TEST_F(DesktopDeviceTest, UnreadableIdFileIsKeptAsideAndReplaced)
{
    TempDir dir;
    {
        // The inner scope closes the stream, which flushes the text to disk before the id file is
        // opened.
        std::ofstream out(dir.path() / AdvertisingIdFile::kFileName);
        out << "not an id";
    }
    std::string id = AdvertisingIdFile(dir.path()).loadOrCreate();
    EXPECT_TRUE(AdvertisingIdFile::isUuid(id));
    // A second object on the same folder returns the same id, which shows the replacement was
    // saved and not merely handed out.
    EXPECT_EQ(AdvertisingIdFile(dir.path()).loadOrCreate(), id);
    std::ifstream aside(dir.path() / AdvertisingIdFile::kUnreadableFileName);
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "not an id");
}

TEST_F(DesktopDeviceTest, AdvertisingIdFactWinsAndMissingPlayServicesRemoveTheClient)
{
    TempDir dir;
    DesktopDeviceFacts facts;
    facts.dataDir = dir.path();
    facts.adid = "0c2a6b4e-7d1f-4a8b-9e3c-5f6a7b8c9d0e";
    registerDesktopNativeClasses(facts);
    EXPECT_EQ(advertisingId(), "0c2a6b4e-7d1f-4a8b-9e3c-5f6a7b8c9d0e");
    // With the id given as a fact nothing is written, so a chosen id does not replace the one kept
    // for later runs.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / AdvertisingIdFile::kFileName));

    facts.playServicesPresent = false;
    // There is no reset in between: registering again must itself take away the client class that
    // the earlier registration added.
    registerDesktopNativeClasses(facts);
    EXPECT_FALSE(engine::nativeClasses().hasClass(kAdid));
    EXPECT_THROW(advertisingId(), NativeError);
}

TEST_F(DesktopDeviceTest, AdvertisingIdNeedsAContext)
{
    registerDesktopNativeClasses({});
    try {
        engine::nativeClasses().callStatic(kAdid, "getAdvertisingIdInfo", {JValue()});
        FAIL() << "a null context was taken";
    } catch (const NativeError& e) {
        // The class and method exist here, so the error has to be of the kind raised by the call
        // itself and has to name the method that raised it.
        EXPECT_EQ(e.kind(), NativeError::Kind::Raised);
        EXPECT_EQ(e.member(), "getAdvertisingIdInfo");
    }
}

TEST_F(DesktopDeviceTest, CountryQueriesFollowTheFactsAndNeedTheContext)
{
    DesktopDeviceFacts facts;
    facts.countryNative = "JP";
    registerDesktopNativeClasses(facts);

    // Fetched directly and not through plugin(), because that helper sets the context and would
    // hide the failure checked next.
    auto bare = engine::nativeClasses().callStatic<std::shared_ptr<JObject>>(kVantrel, "instance");
    EXPECT_THROW(bare->call("getCountryCodeByNative"), NativeError) << "unusable before setContext";

    auto p = plugin();
    EXPECT_EQ(p, bare) << "one shared plugin object";
    EXPECT_EQ(p->call<std::string>("getCountryCodeByUSIM"), "") << "a desktop has no SIM";
    EXPECT_EQ(p->call<std::string>("getCountryCodeByNative"), "JP");

    facts.countryUsim = "US";
    registerDesktopNativeClasses(facts);
    EXPECT_EQ(plugin()->call<std::string>("getCountryCodeByUSIM"), "US");
}

TEST_F(DesktopDeviceTest, NativeCountryComesFromTheLocaleWithoutAFact)
{
    registerDesktopNativeClasses({});
    // The expected value is worked out from the environment of the running process, so the test
    // holds whatever locale the machine uses.
    EXPECT_EQ(plugin()->call<std::string>("getCountryCodeByNative"), countryFromLocale(messagesLocale()));
}

TEST_F(DesktopDeviceTest, NotificationActionsRunTheHostsHandlersAndAreRecorded)
{
    std::vector<std::string> reported;
    setCallObserver([&](const std::string& component, const std::string& call, const nlohmann::json&) {
        reported.push_back(component + ":" + call);
    });
    DesktopDeviceFacts facts;
    facts.notificationsEnabled = false;
    auto device = registerDesktopNativeClasses(facts);
    auto& jni = engine::nativeClasses();
    EXPECT_FALSE(jni.callStatic<bool>(kArdo, "IsNotificationEnabled"));

    // Plays a player who turns notifications on in the settings screen. The status read below
    // changes from false to true through this handler, not through the call alone.
    device->onGotoNotificationSetting = [&] { device->setNotificationsEnabled(true); };
    jni.callStatic(kArdo, "gotoNotificationSetting");
    // No handler is set for this action, yet it is still recorded and reported.
    jni.callStatic(kArdo, "checkNotificationPermission");
    EXPECT_TRUE(jni.callStatic<bool>(kArdo, "IsNotificationEnabled"));
    EXPECT_EQ(device->actionCalls(), (std::vector<std::string>{"gotoNotificationSetting", "checkNotificationPermission"}));
    EXPECT_EQ(reported, (std::vector<std::string>{"device:gotoNotificationSetting", "device:checkNotificationPermission"}));
}

TEST_F(DesktopDeviceTest, PlatformFactsHaveDesktopDefaults)
{
    registerDesktopNativeClasses({});
    auto& jni = engine::nativeClasses();
    EXPECT_TRUE(jni.callStatic<bool>(kArdo, "IsWebViewAvailable"));
    EXPECT_TRUE(jni.callStatic<bool>(kArdo, "IsNotificationEnabled"));
    EXPECT_EQ(jni.getStatic<int32_t>("android.os.Build$VERSION", "SDK_INT"), 34);
    EXPECT_NE(jni.getStatic<std::shared_ptr<JObject>>(engine::kPlayerClassName, engine::kCurrentActivityField), nullptr);
    std::string sessionId = advertisingId();
    EXPECT_TRUE(AdvertisingIdFile::isUuid(sessionId));
    // With no folder to store it in, the id cannot survive a relaunch, but repeated queries within
    // one registration must agree.
    EXPECT_EQ(advertisingId(), sessionId) << "stable for the registration without a data folder";

    DesktopDeviceFacts facts;
    facts.webViewAvailable = false;
    facts.sdkInt = 29;
    registerDesktopNativeClasses(facts);
    EXPECT_FALSE(jni.callStatic<bool>(kArdo, "IsWebViewAvailable"));
    EXPECT_EQ(jni.getStatic<int32_t>("android.os.Build$VERSION", "SDK_INT"), 29);
}

} // namespace
} // namespace sdk
