#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/ads/AdsSdk.hpp"
#include "sdk/store/StoreSigningKey.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace sdk {

// What the advert sandbox needs to know of the device.
struct AdsDeviceFacts {
    std::string localeCountry;       // the country of the device's locale, as the configuration reports it
    std::string geography = "other"; // "gdpr" places the player in a GDPR region
    // Where the network sends its reward callbacks: each advert watched to the end is POSTed
    // to this address, signed with rewardKey. Empty, or no key: no callback is sent.
    std::string rewardCallback;
    std::optional<StoreSigningKey> rewardKey;
};

// The advert SDK in its test mode: it comes up shortly after initializeSdk(), fills every load
// after about a second with a test advert, and displays a ready advert as soon as it is shown.
// Manual, it only answers the injected events: init_done, loaded(unit), load_failed(unit, message),
// displayed(unit), display_failed(unit, code).
//
// A rewarded advert watched to the end earns its reward as the network's own do: besides
// onRewardReceived, the network tells the game server with a signed callback,
// {"payload": "<JSON text>", "signature": "<Base64 Ed25519 of the text>"}, the payload being
// {"event_id", "user_id" (setUserId's), "ad_unit", "reward_label", "reward_amount"}. An advert
// closed early earns nothing and sends nothing.
class SandboxAdsSdk final : public AdsSdk, public Sandbox {
public:
    static constexpr double kInitSeconds = 0.3;
    static constexpr double kFillSeconds = 1.0;

    explicit SandboxAdsSdk(AdsDeviceFacts facts = {});

    bool inject(const std::string& event, const nlohmann::json& fields) override;

    // What the player did with a test advert a host showed: closed it after the reward, or before.
    struct AdvertOutcome {
        bool rewarded = true;
    };
    // Lets a host show the test advert: asked once it is displayed (the display and its
    // revenue are reported by then), answer(outcome) when the player closes it; the reward of
    // a rewarded advert follows a rewarded outcome. Empty: watched to the end at once.
    using AdvertPrompt =
        std::function<void(AdKind kind, const AdInfo& advert, std::function<void(AdvertOutcome)> answer)>;
    void setAdvertPrompt(AdvertPrompt prompt) { m_prompt = std::move(prompt); }

    // What the app has set, for hosts and tests.
    const std::string& userId() const { return m_userId; }
    bool hasSdkKey() const { return !m_sdkKey.empty(); }
    std::optional<bool> hasUserConsent() const { return m_hasUserConsent; }
    std::optional<bool> ageRestrictedUser() const { return m_ageRestricted; }
    std::optional<bool> doNotSell() const { return m_doNotSell; }
    int mediationDebuggerShown() const { return m_debuggerShown; }
    // Waits this long at most for the game server to take a reward callback.
    static constexpr std::chrono::milliseconds kCallbackTimeout{5000};

protected:
    void setSdkInitializedHandlerImpl(InitializedHandler handler) override { m_initHandler = std::move(handler); }
    void setSdkKeyImpl(const std::string& key) override { m_sdkKey = key; }
    void setUserIdImpl(const std::string& userId) override { m_userId = userId; }
    void initializeSdkImpl() override;
    bool isInitializedImpl() const override { return m_initialized; }
    SdkConfiguration configurationImpl() const override { return m_configuration; }
    void setHasUserConsentImpl(bool consent) override { m_hasUserConsent = consent; }
    bool isUserConsentSetImpl() const override { return m_hasUserConsent.has_value(); }
    void setIsAgeRestrictedUserImpl(bool restricted) override { m_ageRestricted = restricted; }
    void setDoNotSellImpl(bool doNotSell) override { m_doNotSell = doNotSell; }
    void showMediationDebuggerImpl() override { ++m_debuggerShown; }
    void setListenerImpl(AdKind kind, AdListener listener) override;
    bool isAdReadyImpl(AdKind kind, const std::string& adUnitId) const override;
    void loadAdImpl(AdKind kind, const std::string& adUnitId) override;
    void showAdImpl(AdKind kind, const std::string& adUnitId) override;

private:
    struct Unit {
        AdKind kind = AdKind::Interstitial;
        bool loading = false;
        bool ready = false;
        std::uint64_t loadTicket = 0; // tells a pending fill from a load answered since
        AdInfo info;                  // of the ready advert
    };

    Unit& unit(AdKind kind, const std::string& adUnitId);
    // The unit an injected event names; its kind comes from the app's calls or from "kind".
    Unit* injectedUnit(const nlohmann::json& fields, std::string& adUnitId);
    AdInfo testAdvert(AdKind kind, const std::string& adUnitId);
    const AdListener& listener(AdKind kind) const { return m_listeners[kind == AdKind::Rewarded ? 1 : 0]; }

    void finishInit();
    void fill(const std::string& adUnitId);
    void failLoad(const std::string& adUnitId, const AdError& error);
    void display(const std::string& adUnitId);
    void failDisplay(const std::string& adUnitId, AdKind kind, const AdError& error);
    // A rewarded advert watched to the end: the server's callback, then the app's event.
    void reward(const std::string& adUnitId, const AdInfo& info);
    void sendRewardCallback(const std::string& adUnitId, const AdReward& reward);

    AdsDeviceFacts m_facts;
    InitializedHandler m_initHandler;
    std::string m_sdkKey;
    std::string m_userId;
    bool m_initializing = false;
    bool m_initialized = false;
    SdkConfiguration m_configuration;
    std::optional<bool> m_hasUserConsent;
    std::optional<bool> m_ageRestricted;
    std::optional<bool> m_doNotSell;
    int m_debuggerShown = 0;
    std::array<AdListener, 2> m_listeners;
    std::unordered_map<std::string, Unit> m_units;
    std::optional<std::string> m_showing; // shown, display not reported yet (or the host's advert not closed)
    AdvertPrompt m_prompt;
    std::uint64_t m_creatives = 0;
    // Tells this process's creatives from another's: servers credit once per impression.
    std::string m_creativeTag = newCreativeTag();
    static std::string newCreativeTag();
};

} // namespace sdk
