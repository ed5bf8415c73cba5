#pragma once

#include "app/common/core/ComponentSingleton.hpp"
#include "app/common/data/StaticDataTypes.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sdk {
enum class AdKind;
struct AdError;
struct AdInfo;
struct ConsentError;
} // namespace sdk

namespace vantrel {

// The advert kinds as this manager classifies unit ids.
enum class ADTYPE : int32_t {
    None = 0,
    Interstitial = 1,
    Reward = 2,
};

// The advert kinds as the game page numbers them: the other way round.
enum class WEB_ADTYPE : int32_t {
    None = 0,
    Reward = 1,
    Interstitial = 2,
};

// A page type read as a WEB_ADTYPE: a member name in exact case ("Reward") or a decimal
// number, which need not name a member ("7"). nullopt when it is neither.
std::optional<int32_t> tryParseWebAdType(const std::string& text);

// The record the page receives when an advert is displayed.
struct ImpressionInfo {
    std::optional<std::string> AdUnitIdentifier;
    std::optional<std::string> AdFormat;
    std::optional<std::string> NetworkName;
    std::optional<std::string> NetworkPlacement;
    std::optional<std::string> Placement;
    std::optional<std::string> CreativeIdentifier;
    double Revenue = 0;
    std::optional<std::string> RevenuePrecision;
    std::optional<std::string> CountryCode; // of the SDK's configuration, not of the advert

    // Compact JSON, keys in the order above, a missing text as null. Throws when a text is
    // not valid UTF-8.
    std::string ToJson() const;
};

// The app's advert service: loads and shows interstitial and rewarded adverts for the game
// page, keeps the preload targets of the static data loaded in the background, and backs off
// from units that keep failing. Its deadlines are points on its own clock, which runs on the
// unscaled frame time and only while there are preload targets.
class MaxManager : public ComponentSingleton<MaxManager> {
public:
    using Callback = std::function<void(const std::string& adUnitId)>;
    using Callback2 = std::function<void(const std::string& adUnitId, const std::string& impressionData)>;
    using CMPCallback = std::function<void(bool complete)>;

    static constexpr float PRELOAD_DELAY = 1.0f;
    static constexpr float LOAD_TIMEOUT = 90.0f;

    // Settings of the build: the units that "ad_load" and "ad_show" know by kind.
    static inline const std::vector<std::string> _interstitialAdUnits = {
        "3f9a0c2e7b8d1456",
        "a1c4e6f8091b2d3c",
        "5e7d9b0a2c4f6e81",
    };
    static inline const std::vector<std::string> _rewardedAdUnits = {
        "9c2b4d6f8a0e1357",
    };

    // The game scene fills these (adLoadCallback, adShowCallback); empty ones drop the outcome.
    Callback cbAdLoadComplete;
    Callback2 cbAdLoadFailed;   // second argument: a failure text
    Callback2 cbAdShowComplete; // second argument: the Base64 impression record, or ""
    Callback2 cbAdShowFailed;   // second argument: an error name
    Callback cbAdExpired;       // nothing raises it

    // Registers the SDK's event handlers and builds the preload targets; once.
    void Init();

    void adLoad(const std::string& adUnitId);
    void adLoadV2(const std::string& adUnitId, const std::string& adType);
    void LoadInterstitial(const std::string& adUnitId);
    void LoadRewardedAd(const std::string& adUnitId);
    // Pass the consent gate, then show the unit if it is ready; otherwise "NoFill".
    void ShowInterstitial(const std::string& adUnitId);
    void ShowRewardedAd(const std::string& adUnitId);

    int32_t adIDcheck(const std::string& adUnitId) const;
    bool isLoaded(const std::string& adUnitId, const std::string& adType) const;
    // 0: not a preload target; 1 / -1: a rewarded target, ready or not; 2 / -2: an interstitial one.
    int32_t IsReady(const std::string& adUnitId) const;
    // "name,state,name,state,..." over the preload targets; may drop expired load requests.
    std::string GetPreloadState();
    // The Base64 form of the impression record's JSON; "" without advert information.
    std::string TrackRevenue(const sdk::AdInfo* adInfo) const;

    // The consent gate. callback is raised exactly once, before checkCMP returns or when the
    // consent flow ends. A question asked while another is open waits for that one's answer.
    void checkCMP(CMPCallback callback);
    // The consent platform's answer to the information update.
    void OnConsentInfoUpdated(const std::optional<sdk::ConsentError>& consentError);

    // Gives NativeUtil the advert SDK configuration's country code, read at each query from
    // the SDK installed then ("" without one).
    static void installCountryCodeSource();

    // The manager's state; only it writes them.
    std::vector<StaticData_AdsData> preload_targets;
    float preloadTimer = 0;
    float nextPreload = 0;
    std::unordered_map<std::string, float> requestAds; // deadline of the load in progress
    std::unordered_map<std::string, int32_t> failedCount;
    std::unordered_map<std::string, float> nextLoadTime;
    bool m_isInit = false;
    // Every caller waiting on the open consent question, oldest first.
    std::vector<CMPCallback> cmpCallback;

protected:
    void onCreate() override;
    void onUpdate() override;
    double nextUpdateIn() const override;

private:
    int _LoadInterstitial(const std::string& adUnitId);
    int _LoadRewardedAd(const std::string& adUnitId);
    int load(sdk::AdKind kind, const std::string& adUnitId);
    bool isRequested(const std::string& adUnitId);
    bool canLoad(const std::string& adUnitId) const;
    void addFailCount(const std::string& adUnitId);
    void resetFailCount(const std::string& adUnitId);
    int32_t getFailCount(const std::string& adUnitId) const;
    void updateNextLoadTime(const std::string& adUnitId);
    void initializePreloadable();
    void InitializeInterstitialAds();
    void InitializeRewardedAds();
    void registerHandlers(sdk::AdKind kind);
    std::string _unitToName(const std::string& adUnitId) const;
    const StaticData_AdsData* findTarget(const std::string& adUnitId) const;
    void preloadPass();

    void show(sdk::AdKind kind, const std::string& adUnitId);
    void onAdLoaded(const std::string& adUnitId);
    void onAdLoadFailed(const std::string& adUnitId, const sdk::AdError& error);
    void onAdDisplayed(const std::string& adUnitId, const sdk::AdInfo* adInfo);
    void onAdDisplayFailed(const std::string& adUnitId, const sdk::AdError& error);

    void onConsentFormDone(bool consentRequired, const std::optional<sdk::ConsentError>& formError);
    void failConsent(bool consentRequired);
    void answerCMP(bool complete);

    // The SDK's answers, with a failure of the SDK read as "not ready".
    static bool sdkReady(sdk::AdKind kind, const std::string& adUnitId);

    // The first preload target of each effective unit id, by position.
    std::unordered_map<std::string, std::size_t> m_targetIndex;
    // The static data the targets' texts view, kept while they live.
    std::shared_ptr<const void> m_targetsText;
    bool m_cmpOpen = false;
};

} // namespace vantrel
