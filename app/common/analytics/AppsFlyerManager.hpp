#pragma once

#include "app/common/core/ComponentSingleton.hpp"
#include "app/common/data/OrderedMap.hpp"

#include <chrono>
#include <string>

namespace vantrel {

// AppsFlyer attribution and events, and the play-time events of installs that came from
// Mistplay. The play time counts real frame time while the page keeps reporting activity
// (at least once a minute of game time) and the app is in the foreground.
class AppsFlyerManager : public ComponentSingleton<AppsFlyerManager> {
public:
    // Starts the SDK once per process.
    void Init();

    // An empty key sends nothing.
    void SendEvent(const std::string& eventKey);
    void SendEvent(const std::string& eventKey, const OrderedMap<std::string, std::string>& eventValue);
    // Marks the first launch as done in the PrefStore, then sends "app_first_launch".
    void SendEvent_FirstLaunch();
    void setCustomerUserId(const std::string& id);
    void setUserActivity();

    // The SDK's results; each argument is a JSON text.
    void onConversionDataSuccess(const std::string& conversionData);
    void onConversionDataFail(const std::string& error);
    void onAppOpenAttribution(const std::string& attributionData);
    void onAppOpenAttributionFailure(const std::string& error);
    void onDeepLinking(const std::string& response);

    // The local time in the round-trip form, "2024-05-01T13:04:05.1234567+09:00".
    static std::string RoundTripTimeStamp(std::chrono::system_clock::time_point when);
    // The same with a given offset from UTC, in seconds.
    static std::string RoundTripTimeStamp(std::chrono::system_clock::time_point when, long utcOffsetSeconds);
    // A random GUID in its 36-character form, lower-case hexadecimal in groups 8-4-4-4-12.
    static std::string NewGuid();

    static constexpr const char* kMistplayKey = "MISTPLAY_ATTRIBUTION";
    static constexpr const char* kMistplayInstall = "mistplay_install";
    static constexpr const char* kPlaytimeEvent = "Playtime";

    bool bInit = false;
    std::string UID;
    bool IsMistPlayer = false;
    static constexpr int inactivityDelay = 60;
    static inline const std::string eventVersion = "2";
    static constexpr int eventDelay = 300;
    bool active = false;
    float lastActive = 0;
    float timer = 0;
    float nextEvent = 0;
    std::string sessionId;
    std::string af_media_source;
    std::string af_campaign_id;
    std::string af_deeplink_value;

protected:
    void onStart() override;
    void onUpdate() override;
    double nextUpdateIn() const override;
    void onPause(bool paused) override;

private:
    void sendPlaytimeEvent();
    void markMistplay();
};

} // namespace vantrel
