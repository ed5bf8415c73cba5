#pragma once

#include "app/common/ads/MaxManager.hpp"
#include "app/common/analytics/AppsFlyerManager.hpp"
#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/login/LoginKeys.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"
#include "app/common/review/IARManager.hpp"
#include "app/game/SceneLayouts.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "engine/Runtime.hpp"
#include "engine/native/NativeClasses.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "engine/ui/Text.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/ads/SandboxAdsSdk.hpp"
#include "sdk/apple/AppleSdk.hpp"
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"
#include "sdk/consent/SandboxConsentSdk.hpp"
#include "sdk/device/DesktopDevice.hpp"
#include "sdk/facebook/SandboxFacebookSdk.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"
#include "sdk/push/PushRestApi.hpp"
#include "sdk/push/SandboxPushSdk.hpp"
#include "sdk/review/SandboxReviewSdk.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "support/FrameWaits.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testing {

// The game host on loopback: "/" is the game page, "/missing" answers 404. It records the
// request targets as they arrived, query included.
class GamePageServer {
public:
    GamePageServer()
    {
        m_server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            // A held page answers once released; the bound only ends a broken test.
            std::unique_lock lock(m_mutex);
            m_released.wait_for(lock, std::chrono::seconds(30), [this] { return !m_holding; });
            response.set_content("<html><body>game</body></html>", "text/html");
        });
        m_server.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        // Where the live host sends its visitors on (www, https, a CDN): see redirectMovedTo.
        m_server.Get("/moved", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            std::lock_guard lock(m_mutex);
            response.set_redirect(m_movedTo);
        });
        // The push service's cancel of a local push.
        m_server.Delete(R"(/api/v1/notifications/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content("{\"success\":true}", "application/json");
        });
        // One request per connection, so stopping never waits out a kept-alive one.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The socket listens from the bind on; this only lets the accept loop start.
        for (int i = 0; !m_server.is_running() && i < 2000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GamePageServer()
    {
        holdPages(false);
        m_server.stop();
        m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void redirectMovedTo(const std::string& url)
    {
        std::lock_guard lock(m_mutex);
        m_movedTo = url;
    }
    // While held, the game page's answer waits: a load of it stays under way.
    void holdPages(bool hold)
    {
        {
            std::lock_guard lock(m_mutex);
            m_holding = hold;
        }
        m_released.notify_all();
    }
    std::vector<std::string> targets()
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    void record(const httplib::Request& request)
    {
        std::lock_guard lock(m_mutex);
        m_targets.push_back(request.target);
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    std::vector<std::string> m_targets;
    std::string m_movedTo;
};

// One process of the app with the game scene, every outside component a sandbox, the
// scripted web view and a real game host on loopback. Set the login record and the stored
// keys, then start().
struct InGameFixture : ::testing::Test {
    GamePageServer server;
    prefs_test::TempDir dir;
    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> runtime = std::make_unique<engine::Runtime>(clock);
    engine::MemoryPrefStore store{LoginKeys::tokenKeys()};
    std::shared_ptr<sdk::DesktopDevice> device;
    sdk::SandboxFacebookSdk* fb = nullptr;
    sdk::SandboxPushSdk* push = nullptr;
    sdk::SandboxStoreSdk* storeSdk = nullptr;
    sdk::SandboxAdsSdk* ads = nullptr;
    std::vector<std::string> nonFatals;
    struct Call {
        std::string name; // "sdk.call"
        nlohmann::json args;
    };
    std::vector<Call> calls;

    InGameFixture()
    {
        sdk::setWebViewFactory([] { return std::make_unique<sdk::ScriptedWebView>(); });
        sdk::setTrustedOrigins([] { return std::vector<std::string>{Environment::baseURL, Environment::baseURL_REVIEW}; });
        sdk::setWebViewNonFatalHandler([this](const std::string& what) {
            nonFatals.push_back(what);
            FirebaseManager::RecordNonFatal(what);
        });
        sdk::setCallObserver([this](const std::string& s, const std::string& c, const nlohmann::json& args) {
            calls.push_back({s + "." + c, args});
        });
        engine::setPrefs(&store);
        newProcess(sdk::PushPermission::Authorized, false);
    }

    // A fresh process on the same PrefStore: the device, the sandboxes, the game host's
    // addresses and the scenes set up again.
    void newProcess(sdk::PushPermission permission, bool facebookLoggedIn, bool storeAutomatic = true)
    {
        runtime.reset();
        runtime = std::make_unique<engine::Runtime>(clock);
        resetProcessState();
        sdk::resetWebViewSettings();
        engine::resetNativeClasses();
        sdk::DesktopDeviceFacts native;
        native.sdkInt = 33;
        native.dataDir = dir.path();
        device = sdk::registerDesktopNativeClasses(native);
        rt().screen().setSize(1080, 1920);

        installSandboxes(permission, facebookLoggedIn, storeAutomatic);

        Environment::baseURL = server.base();
        Environment::baseURL_REVIEW = server.base() + "/review";
        Environment::vantrelURL = server.base();
        Environment::UDID = "udid-1";
        NativeUtil::CountryCode = "KR";
        AppsFlyerManager::Instance().UID = "af-1";
        AppsFlyerManager::Instance().af_media_source = "mistplay";
        AppsFlyerManager::Instance().af_campaign_id = "c-9";

        registerPopupTemplates(rt().resources());
        rt().registerScene("SplashScene", [](engine::Runtime&) { engine::Object::create("Main Camera"); });
        rt().registerScene("InGameScene", layoutInGameScene);
        rt().loadSceneNow("SplashScene");
    }

    ~InGameFixture() override
    {
        runtime.reset();
        sdk::setCallObserver({});
        sdk::setWebViewFactory({});
        sdk::setTrustedOrigins({});
        sdk::setWebViewNonFatalHandler({});
        sdk::setFacebook(nullptr);
        sdk::setPush(nullptr);
        sdk::setPushRest(nullptr);
        sdk::setStore(nullptr);
        sdk::setAds(nullptr);
        sdk::setConsent(nullptr);
        sdk::setFirebase(nullptr);
        sdk::setAppsFlyer(nullptr);
        sdk::setReview(nullptr);
        engine::setPrefs(nullptr);
    }

    engine::Runtime& rt() { return *runtime; }

    // Push and Facebook by hand; the store initialises on its own unless told otherwise.
    void installSandboxes(sdk::PushPermission permission, bool facebookLoggedIn, bool storeAutomatic = true)
    {
        sdk::FacebookDeviceFacts fbFacts;
        fbFacts.loggedIn = facebookLoggedIn;
        auto facebook = std::make_unique<sdk::SandboxFacebookSdk>(fbFacts);
        facebook->setAutomatic(false);
        fb = facebook.get();
        sdk::setFacebook(std::move(facebook));
        fb->init({}, {});
        fb->inject("init_done", {});

        sdk::PushDeviceFacts pushFacts;
        pushFacts.permission = permission;
        pushFacts.subscriptionId = "os-1";
        auto pushSdk = std::make_unique<sdk::SandboxPushSdk>(pushFacts);
        pushSdk->setAutomatic(false);
        push = pushSdk.get();
        sdk::setPush(std::move(pushSdk));
        push->initialize(Environment::oneSignal_AppID);
        // Cancels of local pushes go to the loopback host, never to the public service.
        sdk::setPushRest(std::make_unique<sdk::PushRestApi>(server.base()));

        sdk::StoreFacts storeFacts;
        storeFacts.dataFolder = dir.path() / "store";
        std::filesystem::create_directories(storeFacts.dataFolder);
        auto storeSandbox = std::make_unique<sdk::SandboxStoreSdk>(storeFacts);
        storeSandbox->setAutomatic(storeAutomatic);
        storeSdk = storeSandbox.get();
        sdk::setStore(std::move(storeSandbox));

        auto adsSandbox = std::make_unique<sdk::SandboxAdsSdk>(sdk::AdsDeviceFacts{"KR", "other"});
        adsSandbox->setAutomatic(false);
        ads = adsSandbox.get();
        sdk::setAds(std::move(adsSandbox));
        ads->initializeSdk();
        ads->inject("init_done", {});

        sdk::setConsent(std::make_unique<sdk::SandboxConsentSdk>(sdk::ConsentDeviceFacts{"other"}));
        sdk::setFirebase(std::make_unique<sdk::SandboxFirebaseSdk>());
        sdk::setAppsFlyer(std::make_unique<sdk::SandboxAppsFlyerSdk>(sdk::AppsFlyerFacts{dir.path() / "appsflyer"}));
        sdk::setReview(std::make_unique<sdk::SandboxReviewSdk>());
        sdk::setApple(nullptr);
    }

    // The store's catalogue, as the static data would give it.
    static PaymentData payment()
    {
        PaymentData data;
        data.data = {{"coin_1", "aos.coin1", "ios.coin1"}, {"coin_2", "aos.coin2", "ios.coin2"}};
        return data;
    }

    void guestRecord(const std::string& audid = "audid-7")
    {
        Environment::loginInfo = LoginInfo{Environment::ACCOUNTSITE_TYPE_AOS_GUEST, audid, "", ""};
    }

    // Loads the game scene with the store's initialisation under way.
    void start()
    {
        MaxManager::Instance().Init();
        IAPManager::Instance().InitArdoIAP(payment());
        rt().loadSceneNow("InGameScene");
    }

    void frame()
    {
        clock.advance(1.0 / 60);
        rt().frame();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Frames until done() holds, waiting only while the loopback requests are out; false
    // after a while.
    template<typename F>
    bool pumpUntil(F done)
    {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            frame();
            testsupport::awaitHandBack();
        }
        return true;
    }

    InGameScene* scene() { return rt().findFirst<InGameScene>(); }
    sdk::ScriptedWebView* view()
    {
        InGameScene* s = scene();
        return s && s->webView ? static_cast<sdk::ScriptedWebView*>(s->webView) : nullptr;
    }

    // Addresses the view was asked to load, in order.
    std::vector<std::string> loads()
    {
        std::vector<std::string> out;
        if (sdk::ScriptedWebView* v = view())
            for (auto& op : v->operations())
                if (op.name == "load")
                    out.push_back(op.detail);
        return out;
    }

    // Starts the scene and waits until the game page is shown.
    void startAndShow()
    {
        start();
        ASSERT_TRUE(pumpUntil([this] { return view() && view()->isShown(); }));
        view()->clearRecords();
    }

    std::string topPopupText()
    {
        PopupCommon* popup = PopupManager::Instance().topPopup();
        return popup && popup->txtDesc ? popup->txtDesc->text() : "";
    }

    // The page sends url; returns the scripts evaluated in the page during the next second.
    std::vector<std::string> send(const std::string& url, int afterFrames = 60)
    {
        sdk::ScriptedWebView* v = view();
        if (!v)
            return {};
        v->clearRecords();
        v->navigate(url);
        frames(afterFrames);
        return view() ? view()->scripts() : std::vector<std::string>{};
    }

    // The arguments of every call of that name, oldest first.
    std::vector<nlohmann::json> callsTo(const std::string& name) const
    {
        std::vector<nlohmann::json> out;
        for (const Call& c : calls)
            if (c.name == name)
                out.push_back(c.args);
        return out;
    }

    static std::string b64(const std::string& text) { return Util::Base64Encoding(text); }

    // The text as a query value: every character the message split would take apart is escaped.
    static std::string queryValue(const std::string& text)
    {
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
                out += char(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                out += escaped;
            }
        }
        return out;
    }
};

} // namespace vantrel::testing
