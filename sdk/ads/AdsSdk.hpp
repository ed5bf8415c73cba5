#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sdk {

// The two full-screen formats the app uses.
enum class AdKind { Interstitial, Rewarded };
// "interstitial" or "rewarded".
std::string adKindName(AdKind kind);

// The codes the advert SDK reports its errors with. Other codes can come too.
enum class AdErrorCode : int {
    Unspecified = -1,
    NoFill = 204,
    AdLoadFailed = -5001,
    AdDisplayFailed = -4205,
    NetworkError = -1000,
    NetworkTimeout = -1001,
    NoNetwork = -1009,
    FullscreenAdAlreadyShowing = -23,
    FullscreenAdNotReady = -24,
    NoActivity = -5601,
    DontKeepActivitiesEnabled = -5602,
};

// The code's member name ("NoFill"), or its decimal number when it has none ("-77").
std::string adErrorCodeName(int code);
// The code named by text, a member name in exact case or a decimal number; nullopt otherwise.
std::optional<int> parseAdErrorCode(const std::string& text);

struct AdError {
    int code = int(AdErrorCode::Unspecified);
    std::string message;
};

// What the SDK tells about one advert. A text it does not know is absent.
struct AdInfo {
    std::optional<std::string> adUnitIdentifier;
    std::optional<std::string> adFormat;
    std::optional<std::string> networkName;
    std::optional<std::string> networkPlacement;
    std::optional<std::string> placement;
    std::optional<std::string> creativeIdentifier;
    double revenue = 0;
    std::optional<std::string> revenuePrecision;
};

struct AdReward {
    std::string label;
    int amount = 0;
};

// Where the SDK places the player for its consent flow.
enum class ConsentFlowUserGeography : int { Unknown = 0, Gdpr = 1, Other = 2 };

struct SdkConfiguration {
    std::string countryCode;
    ConsentFlowUserGeography consentFlowUserGeography = ConsentFlowUserGeography::Unknown;
};

// The events of one format. Each is raised on the main thread, never inside the call that
// caused it. The advert information may be absent (null).
struct AdListener {
    std::function<void(const std::string& adUnitId, const AdInfo* info)> onLoaded;
    // The message is the SDK's own text; the code is one of AdErrorCode or another.
    std::function<void(const std::string& adUnitId, const AdError& error)> onLoadFailed;
    std::function<void(const std::string& adUnitId, const AdInfo* info)> onDisplayed;
    std::function<void(const std::string& adUnitId, const AdError& error, const AdInfo* info)> onDisplayFailed;
    std::function<void(const std::string& adUnitId, const AdInfo* info)> onRevenuePaid;
    // Rewarded adverts only.
    std::function<void(const std::string& adUnitId, const AdReward& reward, const AdInfo* info)> onRewardReceived;
};

// The AppLovin MAX advert SDK, as far as the app uses it. Everything is called and answered
// on the main thread.
class AdsSdk {
public:
    using InitializedHandler = std::function<void(const SdkConfiguration&)>;

    virtual ~AdsSdk() = default;

    // Initialisation. The key and the user id are given before initializeSdk(); the handler
    // runs once the SDK is up, on a later frame. The SDK may never come up (no network).
    // The user id may change later (the player signs in): the network's server-side reward
    // callbacks name the id set when the advert is watched.
    void setSdkInitializedHandler(InitializedHandler handler);
    void setSdkKey(const std::string& key);
    void setUserId(const std::string& userId);
    void initializeSdk();
    bool isInitialized() const;
    // Empty (no country, geography Unknown) until the SDK is up.
    SdkConfiguration configuration() const;

    // Privacy.
    void setHasUserConsent(bool consent);
    // Whether any consent value has been set, by the app or remembered from an earlier run.
    bool isUserConsentSet() const;
    void setIsAgeRestrictedUser(bool restricted);
    void setDoNotSell(bool doNotSell);
    void showMediationDebugger();

    // Adverts. A load answers with onLoaded or onLoadFailed (no fill, no network); a show of an
    // advert that is not ready, or while another is showing, answers with onDisplayFailed.
    // No placement name or custom data is passed to a show.
    void setListener(AdKind kind, AdListener listener);
    bool isAdReady(AdKind kind, const std::string& adUnitId) const;
    void loadAd(AdKind kind, const std::string& adUnitId);
    void showAd(AdKind kind, const std::string& adUnitId);

protected:
    virtual void setSdkInitializedHandlerImpl(InitializedHandler handler) = 0;
    virtual void setSdkKeyImpl(const std::string& key) = 0;
    virtual void setUserIdImpl(const std::string& userId) = 0;
    virtual void initializeSdkImpl() = 0;
    virtual bool isInitializedImpl() const = 0;
    virtual SdkConfiguration configurationImpl() const = 0;
    virtual void setHasUserConsentImpl(bool consent) = 0;
    virtual bool isUserConsentSetImpl() const = 0;
    virtual void setIsAgeRestrictedUserImpl(bool restricted) = 0;
    virtual void setDoNotSellImpl(bool doNotSell) = 0;
    virtual void showMediationDebuggerImpl() = 0;
    virtual void setListenerImpl(AdKind kind, AdListener listener) = 0;
    virtual bool isAdReadyImpl(AdKind kind, const std::string& adUnitId) const = 0;
    virtual void loadAdImpl(AdKind kind, const std::string& adUnitId) = 0;
    virtual void showAdImpl(AdKind kind, const std::string& adUnitId) = 0;
};

// The process's advert SDK. Hosts install the sandbox at process start; tests install what
// they need. ads() throws std::logic_error while none is installed.
AdsSdk& ads();
AdsSdk* adsOrNull();
void setAds(std::unique_ptr<AdsSdk> sdk);

} // namespace sdk
