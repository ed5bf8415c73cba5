#include "app/common/device/NativeUtil.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "engine/native/NativeClasses.hpp"
#include "sdk/device/DesktopDevice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using engine::ClassDef;
using engine::JArgs;
using engine::JObject;
using engine::JValue;

namespace vantrel {
namespace {

const char* kArdo = "com.orbenda.orbendaplugin.ArdoPlugin";
const char* kVantrel = "com.orbenda.vantrelplugin.VantrelPlugin";
const char* kAdid = "com.google.android.gms.ads.identifier.AdvertisingIdClient";
const char* kBuild = "android.os.Build$VERSION";

JValue fail(const char* what)
{
    throw std::runtime_error(what);
}

// The Java side of a phone, as a test wants it; install() puts it into the registry.
struct FakeAndroid {
    bool playerClass = true;

    bool productPlugin = true; // VantrelPlugin
    bool setContextMethod = true;
    JValue usim = std::string();
    JValue native = std::string();
    bool nativeFails = false;

    bool generalPlugin = true; // ArdoPlugin
    JValue webViewAvailable = true;
    JValue notificationsEnabled = true;

    bool playServices = true;
    bool idInfoFails = false;
    bool nullIdInfo = false;
    JValue adid = std::string("38400000-8cf0-11bd-b23e-10b96e40000d");

    std::optional<int32_t> sdkInt = 34;

    // What the Java side saw.
    std::vector<std::string> calls;
    std::string contextClass;
    std::string adidContextClass;

    void install()
    {
        auto& jni = engine::nativeClasses();
        auto activity = std::make_shared<JObject>("com.orbenda.vantrel.PlayerActivity");
        if (playerClass)
            jni.defineClass(engine::kPlayerClassName,
                ClassDef{.staticFields = {{engine::kCurrentActivityField, [activity] { return JValue(activity); }}}});

        if (productPlugin) {
            auto plugin = std::make_shared<JObject>(kVantrel);
            if (setContextMethod)
                plugin->defineMethod("setContext", [this](const JArgs& args) {
                    contextClass = std::get<std::shared_ptr<JObject>>(args.at(0))->className();
                    return JValue();
                });
            plugin->defineMethod("getCountryCodeByUSIM", [this](const JArgs&) { return usim; });
            plugin->defineMethod("getCountryCodeByNative",
                [this](const JArgs&) { return nativeFails ? fail("SecurityException") : native; });
            jni.defineClass(kVantrel, ClassDef{.staticMethods = {{"instance", [this, plugin](const JArgs&) {
                                                                       calls.push_back("instance");
                                                                       return JValue(plugin);
                                                                   }}}});
        }

        if (generalPlugin) {
            ClassDef ardo;
            ardo.staticMethods["IsWebViewAvailable"] = [this](const JArgs&) { return webViewAvailable; };
            ardo.staticMethods["IsNotificationEnabled"] = [this](const JArgs&) {
                calls.push_back("IsNotificationEnabled");
                return notificationsEnabled;
            };
            for (const char* action : {"gotoNotificationSetting", "checkNotificationPermission"})
                ardo.staticMethods[action] = [this, action](const JArgs&) {
                    calls.push_back(action);
                    return JValue();
                };
            jni.defineClass(kArdo, std::move(ardo));
        }

        if (playServices)
            jni.defineClass(kAdid, ClassDef{.staticMethods = {{"getAdvertisingIdInfo", [this](const JArgs& args) {
                adidContextClass = std::get<std::shared_ptr<JObject>>(args.at(0))->className();
                if (idInfoFails)
                    return fail("GooglePlayServicesNotAvailableException");
                if (nullIdInfo)
                    return JValue();
                auto info = std::make_shared<JObject>("AdvertisingIdClient$Info");
                info->defineMethod("getId", [this](const JArgs&) { return adid; });
                return JValue(info);
            }}}});

        if (sdkInt)
            jni.defineClass(kBuild, ClassDef{.staticFields = {{"SDK_INT", [v = *sdkInt] { return JValue(v); }}}});
    }
};

struct NativeUtilTest : ::testing::Test {
    NativeUtilTest() { startProcess(); }
    ~NativeUtilTest() override { startProcess(); }

    static void startProcess()
    {
        engine::resetNativeClasses();
        resetProcessState();
        NativeUtil::maxConfigCountryCode = nullptr;
    }
};

struct CountryCase {
    const char* name;
    std::function<void(FakeAndroid&)> setUp;
    std::string maxCountry;         // the advert SDK's configuration; "" with no seam installed
    bool maxFails = false;
    std::string countryBefore;      // CountryCode before the query, as a deep link sets it
    std::string usim, native, max, country;
};

TEST_F(NativeUtilTest, CountryCodeTakesTheFirstNonEmptySourceAndStopsAtAFailure)
{
    const CountryCase cases[] = {
        {"no SIM, device set to Japan", [](FakeAndroid& a) { a.native = std::string("JP"); }, "", false, "",
            "", "JP", "", "JP"},
        {"SIM before device settings", [](FakeAndroid& a) { a.usim = std::string("US"); a.native = std::string("JP"); },
            "KR", false, "", "US", "JP", "KR", "US"},
        {"advert configuration last", [](FakeAndroid&) {}, "GB", false, "", "", "", "GB", "GB"},
        {"all empty keeps the deep link's country", [](FakeAndroid&) {}, "", false, "KR", "", "", "", "KR"},
        {"codes are passed on unchanged", [](FakeAndroid& a) { a.native = std::string("jp"); }, "", false, "KR",
            "", "jp", "", "jp"},
        {"product plugin missing leaves everything empty", [](FakeAndroid& a) { a.productPlugin = false; }, "GB",
            false, "", "", "", "", ""},
        {"no activity: nothing is asked", [](FakeAndroid& a) { a.playerClass = false; a.usim = std::string("US"); },
            "GB", false, "KR", "", "", "", "KR"},
        {"plugin without setContext", [](FakeAndroid& a) { a.setContextMethod = false; a.usim = std::string("US"); },
            "", false, "", "", "", "", ""},
        {"failure after the SIM keeps the SIM and the old country",
            [](FakeAndroid& a) { a.usim = std::string("US"); a.nativeFails = true; }, "GB", false, "KR",
            "US", "", "", "KR"},
        {"a wrong result type is a failure", [](FakeAndroid& a) { a.usim = int32_t(392); }, "", false, "KR",
            "", "", "", "KR"},
        {"a null source reads as empty", [](FakeAndroid& a) { a.usim = JValue(); a.native = std::string("JP"); },
            "", false, "", "", "JP", "", "JP"},
        {"advert configuration failing", [](FakeAndroid& a) { a.native = std::string("JP"); }, "", true, "",
            "", "JP", "", ""},
    };
    for (const CountryCase& c : cases) {
        SCOPED_TRACE(c.name);
        startProcess();
        FakeAndroid android;
        c.setUp(android);
        android.install();
        if (c.maxFails)
            NativeUtil::maxConfigCountryCode = []() -> std::string { throw std::runtime_error("not initialised"); };
        else if (!c.maxCountry.empty())
            NativeUtil::maxConfigCountryCode = [c] { return c.maxCountry; };
        NativeUtil::CountryCode = c.countryBefore;

        NativeUtil::getCountryCode();

        EXPECT_EQ(NativeUtil::CountryCode_USIM, c.usim);
        EXPECT_EQ(NativeUtil::CountryCode_Native, c.native);
        EXPECT_EQ(NativeUtil::CountryCode_Max, c.max);
        EXPECT_EQ(NativeUtil::CountryCode, c.country);
        EXPECT_EQ(NativeUtil::CountryCode_LineGrowthy, "");
    }
}

TEST_F(NativeUtilTest, PluginIsGivenTheCurrentActivity)
{
    FakeAndroid android;
    android.install();
    NativeUtil::getCountryCode();
    EXPECT_EQ(android.contextClass, "com.orbenda.vantrel.PlayerActivity");
}

TEST_F(NativeUtilTest, NotificationStateNeedsBothPlugins)
{
    struct Case {
        const char* name;
        std::function<void(FakeAndroid&)> setUp;
        bool expected;
    };
    const Case cases[] = {
        {"both plugins, enabled", [](FakeAndroid&) {}, true},
        {"both plugins, disabled", [](FakeAndroid& a) { a.notificationsEnabled = false; }, false},
        {"product plugin missing", [](FakeAndroid& a) { a.productPlugin = false; }, false},
        {"general plugin missing", [](FakeAndroid& a) { a.generalPlugin = false; }, false},
        {"answer of the wrong type", [](FakeAndroid& a) { a.notificationsEnabled = int32_t(1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startProcess();
        FakeAndroid android;
        c.setUp(android);
        android.install();
        EXPECT_EQ(NativeUtil::IsNotificationEnabled(), c.expected);
    }
}

TEST_F(NativeUtilTest, NotificationStateAsksTheGeneralPluginFirst)
{
    FakeAndroid android;
    android.install();
    ASSERT_TRUE(NativeUtil::IsNotificationEnabled());
    EXPECT_EQ(android.calls, (std::vector<std::string>{"IsNotificationEnabled", "instance"}));
}

TEST_F(NativeUtilTest, WebViewAvailabilityIsFalseOnAnyFailure)
{
    struct Case {
        const char* name;
        std::function<void(FakeAndroid&)> setUp;
        bool expected;
    };
    const Case cases[] = {
        {"available", [](FakeAndroid&) {}, true},
        {"not available", [](FakeAndroid& a) { a.webViewAvailable = false; }, false},
        {"general plugin missing", [](FakeAndroid& a) { a.generalPlugin = false; }, false},
        {"product plugin missing does not matter", [](FakeAndroid& a) { a.productPlugin = false; }, true},
        {"null answer", [](FakeAndroid& a) { a.webViewAvailable = JValue(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startProcess();
        FakeAndroid android;
        c.setUp(android);
        android.install();
        EXPECT_EQ(NativeUtil::IsWebViewAvailable(), c.expected);
    }
}

TEST_F(NativeUtilTest, SettingsActionsReachTheGeneralPluginAndIgnoreFailures)
{
    FakeAndroid android;
    android.install();
    NativeUtil::OpenSetting();
    NativeUtil::gotoNotificationSetting();
    NativeUtil::checkNotificationPermission();
    EXPECT_EQ(android.calls,
        (std::vector<std::string>{"gotoNotificationSetting", "gotoNotificationSetting", "checkNotificationPermission"}));

    engine::nativeClasses().removeClass(kArdo);
    EXPECT_NO_THROW(NativeUtil::OpenSetting());
    EXPECT_NO_THROW(NativeUtil::gotoNotificationSetting());
    EXPECT_NO_THROW(NativeUtil::checkNotificationPermission());
}

TEST_F(NativeUtilTest, AdvertisingIdKeepsTheOldValueWhenThereIsNone)
{
    struct Case {
        const char* name;
        std::function<void(FakeAndroid&)> setUp;
        std::string expected;
    };
    const Case cases[] = {
        {"Play services give the id", [](FakeAndroid&) {}, "38400000-8cf0-11bd-b23e-10b96e40000d"},
        {"no Play services", [](FakeAndroid& a) { a.playServices = false; }, ""},
        {"Play services fail", [](FakeAndroid& a) { a.idInfoFails = true; }, ""},
        {"no id info", [](FakeAndroid& a) { a.nullIdInfo = true; }, ""},
        {"id absent", [](FakeAndroid& a) { a.adid = JValue(); }, ""},
        {"no activity", [](FakeAndroid& a) { a.playerClass = false; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startProcess();
        FakeAndroid android;
        c.setUp(android);
        android.install();
        NativeUtil::initADID();
        EXPECT_EQ(Environment::UDID, c.expected);
    }

    startProcess();
    FakeAndroid android;
    android.adid = JValue();
    android.install();
    Environment::UDID = "kept";
    NativeUtil::initADID();
    EXPECT_EQ(Environment::UDID, "kept");
    EXPECT_EQ(android.adidContextClass, "com.orbenda.vantrel.PlayerActivity");
}

TEST_F(NativeUtilTest, SdkIntPassesFailuresOn)
{
    FakeAndroid android;
    android.sdkInt = 33;
    android.install();
    EXPECT_EQ(NativeUtil::getSDKInt(), 33);

    engine::nativeClasses().removeClass(kBuild);
    EXPECT_THROW(NativeUtil::getSDKInt(), engine::NativeError);

    engine::nativeClasses().defineClass(kBuild,
        ClassDef{.staticFields = {{"SDK_INT", [] { return JValue(int64_t(33)); }}}});
    EXPECT_THROW(NativeUtil::getSDKInt(), engine::NativeError) << "SDK_INT is a 32-bit int";
}

TEST_F(NativeUtilTest, NewProcessForgetsTheCountries)
{
    FakeAndroid android;
    android.usim = std::string("US");
    android.install();
    NativeUtil::getCountryCode();
    ASSERT_EQ(NativeUtil::CountryCode, "US");
    resetProcessState();
    EXPECT_EQ(NativeUtil::CountryCode, "");
    EXPECT_EQ(NativeUtil::CountryCode_USIM, "");
}

TEST_F(NativeUtilTest, DesktopClassesAnswerAsThePhoneWould)
{
    sdk::DesktopDeviceFacts facts;
    facts.countryNative = "JP";
    facts.adid = "0c2a6b4e-7d1f-4a8b-9e3c-5f6a7b8c9d0e";
    auto device = sdk::registerDesktopNativeClasses(facts);

    NativeUtil::getCountryCode();
    EXPECT_EQ(NativeUtil::CountryCode_USIM, "");
    EXPECT_EQ(NativeUtil::CountryCode, "JP");
    NativeUtil::initADID();
    EXPECT_EQ(Environment::UDID, "0c2a6b4e-7d1f-4a8b-9e3c-5f6a7b8c9d0e");
    EXPECT_TRUE(NativeUtil::IsWebViewAvailable());
    EXPECT_TRUE(NativeUtil::IsNotificationEnabled());
    EXPECT_EQ(NativeUtil::getSDKInt(), 34);

    device->setNotificationsEnabled(false);
    EXPECT_FALSE(NativeUtil::IsNotificationEnabled());
    int opened = 0;
    device->onGotoNotificationSetting = [&] {
        ++opened;
        device->setNotificationsEnabled(true);
    };
    NativeUtil::OpenSetting();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(NativeUtil::IsNotificationEnabled());
}

TEST_F(NativeUtilTest, DesktopWithoutPlayServicesGivesNoAdvertisingId)
{
    sdk::DesktopDeviceFacts facts;
    facts.playServicesPresent = false;
    facts.adid = "0c2a6b4e-7d1f-4a8b-9e3c-5f6a7b8c9d0e";
    sdk::registerDesktopNativeClasses(facts);
    NativeUtil::initADID();
    EXPECT_EQ(Environment::UDID, "");
}

} // namespace
} // namespace vantrel
