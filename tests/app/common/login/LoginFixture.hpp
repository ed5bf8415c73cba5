#pragma once

#include "app/common/config/Environment.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Text.hpp"
#include "sdk/apple/AppleSdk.hpp"
#include "sdk/facebook/SandboxFacebookSdk.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vantrel::testing {

// One process of the app with the login service, the Facebook sandbox driven by hand, no
// Apple service unless a test installs one, and the three login callbacks recorded.
struct LoginFixture : ::testing::Test {
    engine::ManualClock clock;
    engine::Runtime rt{clock};
    engine::MemoryPrefStore store{LoginKeys::tokenKeys()};
    sdk::SandboxFacebookSdk* fb = nullptr;
    std::vector<std::string> calls;    // "sdk.call" as reported
    std::map<std::string, nlohmann::json> lastArgs; // by "sdk.call"
    std::vector<std::string> outcomes; // "complete <site>", "failed <error>", "login page"
    std::vector<std::string> nonFatals; // messages the crash reporter recorded

    LoginFixture()
    {
        resetProcessState();
        engine::setPrefs(&store);
        rt.device().uniqueIdentifier = "device-1";
        registerPopupTemplates(rt.resources());
        for (const char* scene : {"SplashScene", "IntroScene"})
            rt.registerScene(scene, [](engine::Runtime&) { engine::Object::create("Main Camera"); });
        rt.loadSceneNow("SplashScene");
        sdk::setApple(nullptr);
        installFacebook({}, true);
        sdk::setFirebase(std::make_unique<sdk::SandboxFirebaseSdk>());
        sdk::setCallObserver([this](const std::string& s, const std::string& c, const nlohmann::json& args) {
            calls.push_back(s + "." + c);
            lastArgs[s + "." + c] = args;
            if (s == "firebase" && c == "recordNonFatal")
                nonFatals.push_back(args.value("message", std::string()));
        });
    }

    ~LoginFixture() override
    {
        sdk::setCallObserver({});
        sdk::setFacebook(nullptr);
        sdk::setApple(nullptr);
        sdk::setFirebase(nullptr);
        engine::setPrefs(nullptr);
    }

    // A new Facebook sandbox in manual mode, already initialised when asked.
    void installFacebook(sdk::FacebookDeviceFacts facts, bool initialised)
    {
        auto sandbox = std::make_unique<sdk::SandboxFacebookSdk>(facts);
        sandbox->setAutomatic(false);
        fb = sandbox.get();
        sdk::setFacebook(std::move(sandbox));
        if (initialised) {
            fb->init({}, {});
            fb->inject("init_done", {});
        }
    }

    LoginManager& lm() { return LoginManager::Instance(); }

    void watch()
    {
        lm().cbLoginComplete = [this] { outcomes.push_back("complete " + Environment::loginInfo.account_site); };
        lm().cbLoginFailed = [this](const std::string& e) { outcomes.push_back("failed " + e); };
        lm().cbLoginReq = [this] { outcomes.push_back("login page"); };
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }

    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    // Texts of every stored key, for "what is left" checks.
    std::vector<std::string> storedKeys()
    {
        std::vector<std::string> keys;
        for (auto& e : store.entries())
            keys.push_back(e.key);
        return keys;
    }

    std::string topPopupText()
    {
        PopupCommon* popup = PopupManager::Instance().topPopup();
        return popup ? popup->txtDesc->text() : "";
    }
};

} // namespace vantrel::testing
