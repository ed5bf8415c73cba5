#pragma once

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/login/LoginKeys.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/game/SceneLayouts.hpp"
#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "engine/native/NativeClasses.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Text.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/ads/SandboxAdsSdk.hpp"
#include "sdk/apple/AppleSdk.hpp"
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"
#include "sdk/device/DesktopDevice.hpp"
#include "sdk/facebook/SandboxFacebookSdk.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"
#include "sdk/push/SandboxPushSdk.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "support/FrameWaits.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

// One installation of the app on a loopback game host: the real runtime on a manual clock,
// the real splash and login scenes, the sandboxes (advert SDK on its own, Facebook driven by
// hand), scripted web views, and a stand-in game scene. Every outside call is recorded with
// the frame it was made in.
struct LaunchFixture : ::testing::Test {
    struct Call {
        std::uint64_t frame;
        std::string name; // "sdk.call"
        nlohmann::json args;
    };

    engine::test::LoopbackServer server;
    prefs_test::TempDir dir;
    engine::ManualClock clock;
    std::unique_ptr<engine::MemoryPrefStore> store;
    std::unique_ptr<engine::Runtime> rt;
    std::shared_ptr<sdk::DesktopDevice> device;
    sdk::SandboxAdsSdk* ads = nullptr;
    sdk::SandboxFacebookSdk* fb = nullptr;
    sdk::SandboxPushSdk* push = nullptr;

    std::vector<Call> calls;
    std::vector<std::string> nonFatals;
    std::vector<std::string> scenes;     // loaded, in order
    std::vector<std::string> openedUrls; // handed to the system
    bool quitRequested = false;

    // What the game host serves; set before the request comes.
    std::mutex serverMutex;
    int loginPageStatus = 200;
    std::vector<std::string> loginPageRequests; // the query text of each
    bool staticDataOk = true;
    nlohmann::json paymentRows = nlohmann::json::array(); // the products on sale
    int staticRequests = 0;

    // The device of the next process.
    sdk::DesktopDeviceFacts deviceFacts;

    LaunchFixture()
    {
        server.http().Get("/static.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(serverMutex);
            ++staticRequests;
            if (!staticDataOk) {
                res.status = 500;
                return;
            }
            res.set_content(staticDocument(), "application/json");
        });
        server.http().Get("/AppLogin.html", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(serverMutex);
            std::string query;
            if (auto at = req.target.find('?'); at != std::string::npos)
                query = req.target.substr(at + 1);
            loginPageRequests.push_back(query);
            res.status = loginPageStatus;
            res.set_content("<html><body>login</body></html>", "text/html");
        });
        server.start();

        deviceFacts.webViewAvailable = true;
        deviceFacts.countryUsim = "";
        deviceFacts.countryNative = "KR";
        deviceFacts.adid = "adid-7";
        deviceFacts.dataDir = dir.path();

        newInstall();
    }

    ~LaunchFixture() override
    {
        // Its handlers read the members below, which go before it does.
        server.stop();
        rt.reset();
        sdk::setCallObserver({});
        sdk::setWebViewFactory({});
        sdk::setWebViewNonFatalHandler({});
        sdk::setAds(nullptr);
        sdk::setFacebook(nullptr);
        sdk::setPush(nullptr);
        sdk::setStore(nullptr);
        sdk::setAppsFlyer(nullptr);
        sdk::setFirebase(nullptr);
        engine::resetNativeClasses();
        engine::setPrefs(nullptr);
        resetProcessState();
    }

    std::string base() const { return server.url(""); }

    std::string staticDocument()
    {
        using Json = nlohmann::json;
        Json systems = Json::array({{{"key", "native_app_url_live"}, {"value", base()}}});
        return Json{{"systems", {{"data", systems}}}, {"payment_market", {{"data", paymentRows}}},
                    {"local_push", {{"data", Json::array()}}}, {"ads", {{"data", Json::array()}}}}
            .dump();
    }

    // A fresh installation: an empty PrefStore, then a new process.
    void newInstall()
    {
        rt.reset();
        store = std::make_unique<engine::MemoryPrefStore>(LoginKeys::tokenKeys());
        newProcess();
    }

    // The app killed and started again on the same data; the splash is not loaded yet.
    void newProcess()
    {
        rt.reset();
        rt = std::make_unique<engine::Runtime>(clock);
        EnvironmentBuiltIns builtIns;
        builtIns.baseURL = base();
        builtIns.baseURL_REVIEW = base();
        builtIns.staticDataFrontURL = server.url("/static.json");
        Environment::setBuiltIns(builtIns);
        resetProcessState();
        sdk::resetWebViewSettings();
        engine::setPrefs(store.get());

        engine::resetNativeClasses();
        device = sdk::registerDesktopNativeClasses(deviceFacts);

        sdk::setAds(std::make_unique<sdk::SandboxAdsSdk>(sdk::AdsDeviceFacts{"KR", "other"}));
        ads = static_cast<sdk::SandboxAdsSdk*>(sdk::adsOrNull());
        auto facebook = std::make_unique<sdk::SandboxFacebookSdk>(sdk::FacebookDeviceFacts{});
        facebook->setAutomatic(false);
        fb = facebook.get();
        sdk::setFacebook(std::move(facebook));
        sdk::setApple(nullptr);
        auto pushSdk = std::make_unique<sdk::SandboxPushSdk>(sdk::PushDeviceFacts{});
        pushSdk->setAutomatic(false);
        push = pushSdk.get();
        sdk::setPush(std::move(pushSdk));
        sdk::StoreFacts storeFacts;
        storeFacts.dataFolder = dir.path() / "store";
        auto storeSdk = std::make_unique<sdk::SandboxStoreSdk>(storeFacts);
        storeSdk->setAutomatic(false);
        sdk::setStore(std::move(storeSdk));
        sdk::setAppsFlyer(std::make_unique<sdk::SandboxAppsFlyerSdk>(sdk::AppsFlyerFacts{dir.path() / "appsflyer"}));
        sdk::setFirebase(std::make_unique<sdk::SandboxFirebaseSdk>());

        sdk::setCallObserver([this](const std::string& s, const std::string& c, const nlohmann::json& args) {
            calls.push_back({rt ? rt->time().frameCount : 0, s + "." + c, args});
        });
        sdk::setWebViewFactory([] { return std::make_unique<sdk::ScriptedWebView>(); });
        sdk::setTrustedOrigins([] { return std::vector<std::string>{Environment::baseURL, Environment::baseURL_REVIEW}; });
        sdk::setWebViewNonFatalHandler([this](const std::string& what) { nonFatals.push_back(what); });

        rt->app().onQuit = [this] { quitRequested = true; };
        rt->app().onOpenURL = [this](const std::string& url) { openedUrls.push_back(url); };
        rt->sceneLoaded.subscribe([this](const std::string& name) { scenes.push_back(name); });
        registerPopupTemplates(rt->resources());
        rt->registerScene("SplashScene", layoutSplashScene);
        rt->registerScene("IntroScene", layoutIntroScene);
        // The game scene is another component's; a camera stands in for it.
        rt->registerScene("InGameScene", [](engine::Runtime&) { engine::Object::create("Main Camera"); });
    }

    void frame()
    {
        clock.advance(1.0 / 60);
        rt->frame();
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // Frames until done, letting I/O of worker threads arrive (waiting only while some is on
    // its way); false when a bound of real time passes first (a broken test, not a speed check).
    bool framesUntil(const std::function<bool()>& done, int maxFrames = 2000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; !done(); ++i) {
            if (i >= maxFrames || std::chrono::steady_clock::now() > deadline)
                return false;
            testsupport::awaitHandBack();
            frame();
        }
        return true;
    }

    // Blocks until a worker thread has handed work back (such as the static data's response),
    // without advancing the game.
    bool awaitWorker() { return engine::mainQueue().waitFor(std::chrono::seconds(10)); }

    std::uint64_t frameCount() const { return rt->time().frameCount; }

    std::vector<std::string> callNames(const std::string& prefix = "") const
    {
        std::vector<std::string> names;
        for (const auto& c : calls)
            if (c.name.starts_with(prefix))
                names.push_back(c.name);
        return names;
    }

    std::optional<Call> firstCall(const std::string& name) const
    {
        for (const auto& c : calls)
            if (c.name == name)
                return c;
        return std::nullopt;
    }

    // The analytics events in the order sent, as "appsflyer:<name>" and "firebase:<name>".
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.name == "appsflyer.sendEvent")
                out.push_back("appsflyer:" + c.args.value("name", std::string()));
            else if (c.name == "firebase.logEvent")
                out.push_back("firebase:" + c.args.value("name", std::string()));
        }
        return out;
    }

    std::string topPopupText()
    {
        PopupCommon* popup = PopupManager::Instance().topPopup();
        return popup && popup->txtDesc ? popup->txtDesc->text() : "";
    }

    void pressPopupOk()
    {
        PopupCommon* popup = PopupManager::Instance().topPopup();
        ASSERT_NE(popup, nullptr);
        popup->OnClickOK();
    }

    // A button of the current scene by its object's name.
    bool click(const std::string& object)
    {
        engine::Object* o = rt->find(object);
        auto* button = o ? o->getComponent<engine::Button>() : nullptr;
        return button && button->click();
    }

    bool shown(const std::string& object) const { return rt->find(object) != nullptr; }

    const std::string& activeScene() const { return rt->activeSceneName(); }
};

} // namespace vantrel::testing
