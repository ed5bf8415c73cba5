#pragma once

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantrel::testing {

// The catalogue the tests sell: two coins and a product the store does not sell.
inline PaymentData testPayment()
{
    PaymentData payment;
    payment.data = {
        {"coin_1", "aos.coin1", "ios.coin1"},
        {"coin_2", "aos.coin2", "ios.coin2"},
        {"gem_1", "aos.gem1", "ios.gem1"},
    };
    return payment;
}

// One process of the app with the purchase service and the sandbox store on a temporary data
// folder. The page's slots are recorded as text.
struct IAPFixture : ::testing::Test {
    // The uid the game page and its server know the buying player by.
    static constexpr const char* kPlayer = "player-1";

    prefs_test::TempDir dir;
    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> rt = std::make_unique<engine::Runtime>(clock);
    engine::MemoryPrefStore prefsStore;
    sdk::SandboxStoreSdk* store = nullptr;
    std::vector<std::string> slots;
    std::vector<std::string> calls;

    IAPFixture()
    {
        engine::setPrefs(&prefsStore);
        resetProcessState();
        installStore();
        sdk::setCallObserver([this](const std::string& s, const std::string& c, const nlohmann::json&) {
            calls.push_back(s + "." + c);
        });
    }
    ~IAPFixture() override
    {
        sdk::setCallObserver({});
        sdk::setStore(nullptr);
        engine::setPrefs(nullptr);
    }

    void installStore(bool automatic = true, std::string storeName = "GooglePlay")
    {
        sdk::StoreFacts facts;
        facts.dataFolder = dir.path();
        facts.storeName = std::move(storeName);
        facts.unavailableProducts = {"aos.gem1", "ios.gem1"};
        auto sandbox = std::make_unique<sdk::SandboxStoreSdk>(facts);
        sandbox->setAutomatic(automatic);
        store = sandbox.get();
        sdk::setStore(std::move(sandbox));
    }

    // A new process on the same device: the PrefStore and the store's ledger survive.
    void restart(bool automatic = true)
    {
        sdk::setStore(nullptr);
        rt.reset();
        rt = std::make_unique<engine::Runtime>(clock);
        resetProcessState();
        slots.clear();
        installStore(automatic);
    }

    IAPManager& iap() { return IAPManager::Instance(); }

    void watch()
    {
        iap().OnATWPurchaseResult = [this](const std::string& t, const std::string& r) {
            slots.push_back("result " + t + " " + r);
        };
        iap().OnATWPurchaseFailed = [this](const std::string& p, const std::string& r) {
            slots.push_back("failed " + p + " " + r);
        };
        iap().OnATWRestorePurchase = [this](bool ok) { slots.push_back(std::string("restore ") + (ok ? "true" : "false")); };
        iap().unfinishedPurchasesCallback = [this](const std::string& r) { slots.push_back("pending " + r); };
        iap().finishPurchaseCallback = [this](const std::string& r) { slots.push_back("finish " + r); };
    }

    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt->frame();
        }
    }

    // The store initialised with the test catalogue.
    void initialised()
    {
        iap().InitArdoIAP(testPayment());
        if (store->automatic())
            frames();
        else
            ASSERT_TRUE(store->inject("init_ok", {}));
        ASSERT_TRUE(iap().isInit);
    }

    std::string stored(const std::string& key) { return prefsStore.getString(key, ""); }

    // The pending list as the page decodes it.
    static nlohmann::ordered_json decodePending(const std::string& slot)
    {
        const std::string prefix = "pending ";
        EXPECT_EQ(slot.rfind(prefix, 0), 0u) << slot;
        return nlohmann::ordered_json::parse(Util::Base64Decoding(slot.substr(prefix.size())));
    }
};

} // namespace vantrel::testing
