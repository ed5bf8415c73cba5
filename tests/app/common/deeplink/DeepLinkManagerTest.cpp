#include "app/common/deeplink/DeepLinkManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vantrel {
namespace {

struct DeepLinkManagerTest : ::testing::Test {
    engine::ManualClock clock;
    std::unique_ptr<engine::MemoryPrefStore> store;
    std::unique_ptr<engine::Runtime> rt;

    DeepLinkManagerTest() { newProcess(); }
    ~DeepLinkManagerTest() override
    {
        rt.reset();
        engine::setPrefs(nullptr);
        resetProcessState();
    }

    // A new process on a device with a stored login, a language and a country code.
    void newProcess()
    {
        rt.reset();
        store = std::make_unique<engine::MemoryPrefStore>();
        rt = std::make_unique<engine::Runtime>(clock);
        engine::setPrefs(store.get());
        resetProcessState();
        store->setString("UID", "10001");
        store->setString("FBID", "fb-1");
        store->setString("AUDID", "device-guest");
        store->setString("us", "en");
        store->setString("LINE_LOGIN_SYNC_MARKING", "1");
        NativeUtil::CountryCode = "KR";
        rt->registerScene("SplashScene", [](engine::Runtime&) {
            engine::Object::create("DeepLinkManager").addComponent<DeepLinkManager>();
        });
        rt->registerScene("IntroScene", [](engine::Runtime&) {});
    }
    void frame()
    {
        clock.advance(1.0 / 60);
        rt->frame();
    }
    bool loginRemoved() const
    {
        return !store->hasKey("UID") && !store->hasKey("FBID") && !store->hasKey("us")
            && !store->hasKey("LINE_LOGIN_SYNC_MARKING");
    }
};

TEST_F(DeepLinkManagerTest, FirstAddressSetsItsTextsAndAppliesTheLauncherOptions)
{
    struct Case {
        const char* url;
        const char* launchUrl;
        const char* deeplinkValue;
        bool review;
        bool cacheClear;
        const char* countryCode;
        bool loginRemoved;
    };
    const Case cases[] = {
        {"vantrel://open?server=review&disable_cache=true", "vantrel://open?server=review&disable_cache=true",
            "server=review&disable_cache=true", true, true, "KR", false},
        {"vantrel://open?login_info_remove=true", "vantrel://open?login_info_remove=true", "login_info_remove=true",
            false, false, "KR", true},
        {"vantrel://open?login_info_remove=TRUE", "vantrel://open?login_info_remove=TRUE", "login_info_remove=TRUE",
            false, false, "KR", false},
        {"vantrel://open?countrycode=", "vantrel://open?countrycode=", "countrycode=", false, false, "", false},
        {"vantrel://open?countrycode=JP&server=Review&disable_cache=1", "vantrel://open?countrycode=JP&server=Review&disable_cache=1",
            "countrycode=JP&server=Review&disable_cache=1", false, false, "JP", false},
        {"vantrel://open?Server=review&COUNTRYCODE=JP", "vantrel://open?Server=review&COUNTRYCODE=JP",
            "Server=review&COUNTRYCODE=JP", false, false, "KR", false},
        // Only the text between the first two "?" counts.
        {"vantrel://open?countrycode=US?server=review", "vantrel://open?countrycode=US?server=review",
            "countrycode=US", false, false, "US", false},
        // Pieces without exactly one "=" are skipped; the rest still apply.
        {"vantrel://open?server=review=x&disable_cache&&=&countrycode=BR", "vantrel://open?server=review=x&disable_cache&&=&countrycode=BR",
            "server=review=x&disable_cache&&=&countrycode=BR", false, false, "BR", false},
        // "%20" becomes a space in the address only.
        {"vantrel://open%20now?countrycode=U%20S", "vantrel://open now?countrycode=U S", "countrycode=U%20S", false,
            false, "U%20S", false},
        {"vantrel://open", "vantrel://open", "", false, false, "KR", false},
        {"vantrel://open?", "vantrel://open?", "", false, false, "KR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        newProcess();
        const std::string liveURL = Environment::vantrelURL;
        DeepLinkManager::onDeepLinkActivated(c.url);
        EXPECT_EQ(Environment::launch_url, c.launchUrl);
        EXPECT_EQ(Environment::deeplink_value, c.deeplinkValue);
        EXPECT_EQ(Environment::vantrelURL, c.review ? Environment::baseURL_REVIEW : liveURL);
        EXPECT_EQ(Environment::review_set_by_launcher, c.review);
        EXPECT_EQ(store->getInt(Environment::KEY_JS_CACHE_CLEAR, 0), c.cacheClear ? 1 : 0);
        EXPECT_EQ(NativeUtil::CountryCode, c.countryCode);
        EXPECT_EQ(loginRemoved(), c.loginRemoved);
        EXPECT_EQ(store->getString("AUDID", ""), "device-guest") << "the guest identity is never removed";
        EXPECT_FALSE(Environment::m_bFirstLauncherCmdExec);
    }
}

TEST_F(DeepLinkManagerTest, OnlyTheFirstAddressOfAProcessIsHandled)
{
    DeepLinkManager::onDeepLinkActivated("vantrel://open?countrycode=JP");
    DeepLinkManager::onDeepLinkActivated("vantrel://other?server=review&disable_cache=true&countrycode=US");
    EXPECT_EQ(Environment::launch_url, "vantrel://open?countrycode=JP");
    EXPECT_EQ(Environment::deeplink_value, "countrycode=JP");
    EXPECT_EQ(NativeUtil::CountryCode, "JP");
    EXPECT_FALSE(Environment::review_set_by_launcher);
    EXPECT_FALSE(store->hasKey(Environment::KEY_JS_CACHE_CLEAR));

    newProcess();
    DeepLinkManager::onDeepLinkActivated("");
    DeepLinkManager::onDeepLinkActivated("vantrel://open?countrycode=JP");
    EXPECT_EQ(Environment::launch_url, "") << "an empty first address ends the handling too";
    EXPECT_EQ(NativeUtil::CountryCode, "KR");
}

TEST_F(DeepLinkManagerTest, CreatedObjectHandlesTheOpeningAddress)
{
    rt->app().absoluteURL = "vantrel://open?countrycode=JP";
    rt->loadSceneNow("SplashScene");
    EXPECT_EQ(Environment::launch_url, "vantrel://open?countrycode=JP");
    EXPECT_EQ(NativeUtil::CountryCode, "JP");
    rt->app().activateDeepLink("vantrel://later?countrycode=US");
    EXPECT_EQ(NativeUtil::CountryCode, "JP");
}

TEST_F(DeepLinkManagerTest, WithoutAnOpeningAddressTheFirstLinkWhileRunningCounts)
{
    rt->loadSceneNow("SplashScene");
    frame();
    EXPECT_TRUE(Environment::m_bFirstLauncherCmdExec);
    rt->app().activateDeepLink("vantrel://open?disable_cache=true");
    EXPECT_EQ(Environment::launch_url, "vantrel://open?disable_cache=true");
    EXPECT_EQ(store->getInt(Environment::KEY_JS_CACHE_CLEAR, 0), 1);
    rt->app().activateDeepLink("vantrel://again?countrycode=US");
    EXPECT_EQ(Environment::launch_url, "vantrel://open?disable_cache=true");
    EXPECT_EQ(NativeUtil::CountryCode, "KR");
}

TEST_F(DeepLinkManagerTest, SubscriptionOutlivesTheSceneThatCarriedIt)
{
    rt->loadSceneNow("SplashScene");
    frame();
    rt->loadScene("IntroScene");
    frame();
    ASSERT_EQ(rt->findFirst<DeepLinkManager>(), nullptr);
    rt->app().activateDeepLink("vantrel://open?countrycode=JP");
    EXPECT_EQ(Environment::launch_url, "vantrel://open?countrycode=JP");
    EXPECT_EQ(NativeUtil::CountryCode, "JP");

    // The splash again: a second subscription, and the one-shot flag keeps it without effect.
    rt->loadScene("SplashScene");
    frame();
    rt->app().activateDeepLink("vantrel://open?countrycode=US");
    EXPECT_EQ(NativeUtil::CountryCode, "JP");
}

} // namespace
} // namespace vantrel
