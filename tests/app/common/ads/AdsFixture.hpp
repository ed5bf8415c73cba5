/*
 * Sets up the advert tests' simulated app: a runtime on a hand-moved clock, an in-memory
 * preference store and SDK sandboxes installed through the global sdk setters. A test pushes SDK
 * events in with inject or a stored listener, moves time with frames(), and reads back two logs:
 * calls for what reached an SDK, outcomes for what the manager told its callbacks. Ownership of a
 * sandbox moves to its sdk setter, so the fixture's raw pointers are only views that each install
 * replaces.
 */
#pragma once

#include "app/common/ads/MaxManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/ads/SandboxAdsSdk.hpp"
#include "sdk/consent/SandboxConsentSdk.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::testing {

// An advert SDK whose events the test raises itself, with any advert information; it counts
// the readiness queries, which tell when a preload pass ran.
class FakeAdsSdk final : public sdk::AdsSdk {
public:
    sdk::SdkConfiguration config{"KR", sdk::ConsentFlowUserGeography::Other};
    std::map<std::string, bool> ready; // by unit, either format
    int readyQueries = 0;
    std::vector<std::string> loads;
    // Indexed by the bool kind == Rewarded: 1 is the rewarded listener, 0 the other kind.
    sdk::AdListener listeners[2];

    const sdk::AdListener& listener(sdk::AdKind kind) const { return listeners[kind == sdk::AdKind::Rewarded]; }

protected:
    // The handler is dropped, so no initialisation event ever comes from this SDK;
    // isInitializedImpl answers true from the start instead.
    void setSdkInitializedHandlerImpl(InitializedHandler) override {}
    void setSdkKeyImpl(const std::string&) override {}
    void setUserIdImpl(const std::string&) override {}
    void initializeSdkImpl() override {}
    bool isInitializedImpl() const override { return true; }
    sdk::SdkConfiguration configurationImpl() const override { return config; }
    void setHasUserConsentImpl(bool) override {}
    bool isUserConsentSetImpl() const override { return false; }
    void setIsAgeRestrictedUserImpl(bool) override {}
    void setDoNotSellImpl(bool) override {}
    void showMediationDebuggerImpl() override {}
    void setListenerImpl(sdk::AdKind kind, sdk::AdListener l) override { listeners[kind == sdk::AdKind::Rewarded] = std::move(l); }
    bool isAdReadyImpl(sdk::AdKind, const std::string& unit) const override
    {
        // The query is const in the interface, so the counter is raised through a cast. This is
        // defined because installFake creates the object non-const.
        ++const_cast<FakeAdsSdk*>(this)->readyQueries;
        // find rather than operator[]: a unit the test never entered counts as not ready and
        // leaves the map unchanged.
        auto it = ready.find(unit);
        return it != ready.end() && it->second;
    }
    // Only recorded. No event follows, so the load stays open until the test calls the listener
    // itself.
    void loadAdImpl(sdk::AdKind, const std::string& unit) override { loads.push_back(unit); }
    void showAdImpl(sdk::AdKind, const std::string&) override {}
};

// One process of the app with the advert manager, the advert and consent sandboxes driven by
// hand (already initialised), analytics recording events, and the five slots recorded.
struct AdsFixture : ::testing::Test {
    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> runtime;
    engine::MemoryPrefStore store;
    sdk::SandboxAdsSdk* ads = nullptr;
    sdk::SandboxConsentSdk* consent = nullptr;
    sdk::SandboxFirebaseSdk* firebase = nullptr;
    std::vector<std::string> outcomes; // what the slots received
    std::vector<std::string> calls;    // "sdk.call {args}" as reported

    AdsFixture()
    {
        // Set here and not in startProcess, so stored preferences carry over from one simulated
        // process to the next.
        engine::setPrefs(&store);
        startProcess();
        // Attached after the first startProcess, whose calls are therefore not logged. Those of a
        // later startProcess or installAds are, so tests clear their logs after such set-up.
        sdk::setCallObserver([this](const std::string& s, const std::string& c, const nlohmann::json& args) {
            calls.push_back(s + "." + c + " " + args.dump());
        });
    }

    // A new process: a new runtime, clean process state, fresh sandboxes.
    void startProcess()
    {
        // Destroys the old runtime first; the assignment alone would build the new one while the
        // old still lives.
        runtime.reset();
        runtime = std::make_unique<engine::Runtime>(clock);
        resetProcessState();
        registerPopupTemplates(rt().resources());
        rt().registerScene("SplashScene", [](engine::Runtime&) { engine::Object::create("Main Camera"); });
        rt().loadSceneNow("SplashScene");
        Environment::UDID = "udid-42";
        installAds({"US", "other"}, false);
        installConsent({"other"}, false);
        auto analytics = std::make_unique<sdk::SandboxFirebaseSdk>();
        firebase = analytics.get();
        sdk::setFirebase(std::move(analytics));
    }

    engine::Runtime& rt() { return *runtime; }

    ~AdsFixture() override
    {
        // The observer captures this, so it is removed first. The SDKs and the store are then
        // detached while the fixture's members still exist, since members are destroyed after this
        // body.
        sdk::setCallObserver({});
        sdk::setAds(nullptr);
        sdk::setConsent(nullptr);
        sdk::setFirebase(nullptr);
        engine::setPrefs(nullptr);
    }

    // A new, initialised advert sandbox.
    void installAds(sdk::AdsDeviceFacts facts, bool automatic)
    {
        auto sandbox = std::make_unique<sdk::SandboxAdsSdk>(facts);
        sandbox->setAutomatic(automatic);
        // Taken before the move, which leaves the unique_ptr empty.
        ads = sandbox.get();
        sdk::setAds(std::move(sandbox));
        ads->initializeSdk();
        // Ends the initialisation within this call, so callers need no frame before using the SDK.
        ads->inject("init_done", {});
    }

    void installConsent(sdk::ConsentDeviceFacts facts, bool automatic)
    {
        auto sandbox = std::make_unique<sdk::SandboxConsentSdk>(facts);
        sandbox->setAutomatic(automatic);
        consent = sandbox.get();
        sdk::setConsent(std::move(sandbox));
    }

    FakeAdsSdk& installFake()
    {
        auto fake = std::make_unique<FakeAdsSdk>();
        FakeAdsSdk& ref = *fake;
        sdk::setAds(std::move(fake));
        // The sandbox has been replaced, so ads must not be used until the next installAds. The
        // returned reference is how a test reaches the fake.
        ads = nullptr;
        return ref;
    }

    MaxManager& mm() { return MaxManager::Instance(); }

    // Fills the game scene's slots with recorders.
    void watch()
    {
        mm().cbAdLoadComplete = [this](const std::string& u) { outcomes.push_back("loaded " + u); };
        mm().cbAdLoadFailed = [this](const std::string& u, const std::string& m) { outcomes.push_back("load_failed " + u + " " + m); };
        mm().cbAdShowComplete = [this](const std::string& u, const std::string& d) { outcomes.push_back("shown " + u + " " + d); };
        mm().cbAdShowFailed = [this](const std::string& u, const std::string& e) { outcomes.push_back("show_failed " + u + " " + e); };
    }

    static StaticData_AdsData row(const std::string& id, const std::string& name, const std::string& unit,
                                  const std::string& type, const std::string& enabled = "1", const std::string& preload = "1")
    {
        StaticData_AdsData r;
        r.id = id;
        r.name_key = name;
        r.placement_id_aos = unit;
        r.type = type;
        r.enabled = enabled;
        r.preload = preload;
        return r;
    }
    // The row is keyed by its name, which is dereferenced here and so must be set.
    static void addRow(const StaticData_AdsData& r) { Environment::m_StaticAdsData.emplace(*r.name_key, r); }

    void frames(int n, double step = 1.0 / 60)
    {
        // Time moves before each frame, so the first frame already sees one step. With the default
        // step, frames(61) covers 61/60 s, just over one second.
        for (int i = 0; i < n; ++i) {
            clock.advance(step);
            rt().frame();
        }
    }

    // The reported calls of one kind, e.g. "ads.loadAd".
    std::vector<std::string> callsOf(const std::string& prefix) const
    {
        // The blank added to the prefix ends the call name: "ads.load" does not match "ads.loadAd
        // {...}". rfind from position 0 accepts a match only at the start.
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix + " ", 0) == 0)
                out.push_back(c);
        return out;
    }
    std::size_t countOf(const std::string& prefix) const { return callsOf(prefix).size(); }
};

} // namespace vantrel::testing
