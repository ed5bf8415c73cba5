#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantrel {

// Facts only the Android side knows, asked through the engine's Java bridge. Each call is
// made afresh; no Java object is kept between operations. Every operation but getSDKInt
// swallows the bridge's failures.
class NativeUtil {
public:
    static inline const std::string kArdoPluginClass = "com.orbenda.orbendaplugin.ArdoPlugin";
    static inline const std::string kVantrelPluginClass = "com.orbenda.vantrelplugin.VantrelPlugin";
    static inline const std::string kAdvertisingIdClientClass = "com.google.android.gms.ads.identifier.AdvertisingIdClient";
    static inline const std::string kBuildVersionClass = "android.os.Build$VERSION";

    struct State {
        std::string CountryCode_USIM;
        std::string CountryCode_Native;
        std::string CountryCode;
        std::string CountryCode_LineGrowthy;
        std::string CountryCode_Max;
    };

private:
    static State s_state;

public:
    static inline std::string& CountryCode_USIM = s_state.CountryCode_USIM;
    static inline std::string& CountryCode_Native = s_state.CountryCode_Native;
    // The country in use: the first non-empty source, or what a launch deep link set.
    static inline std::string& CountryCode = s_state.CountryCode;
    // Nothing sets it; the login page receives it all the same.
    static inline std::string& CountryCode_LineGrowthy = s_state.CountryCode_LineGrowthy;
    static inline std::string& CountryCode_Max = s_state.CountryCode_Max;

    // The advert SDK's configuration country, installed by the advert manager once its SDK
    // exists. Empty, that source gives "". Wiring, not process state: a reset keeps it.
    static inline std::function<std::string()> maxConfigCountryCode;

    // Fills the country fields. A failing step ends it quietly; fields already set keep their
    // new values and CountryCode its old one.
    static void getCountryCode();
    static bool IsWebViewAvailable();
    // ArdoPlugin's answer, but only if the product plugin is reachable too.
    static bool IsNotificationEnabled();
    static void OpenSetting();
    static void gotoNotificationSetting();
    static void checkNotificationPermission();
    // Environment::UDID becomes the advertising id; it keeps its value when there is none.
    static void initADID();
    // Throws engine::NativeError when the platform cannot tell.
    static int32_t getSDKInt();

    // Registered with resetProcessState().
    static void resetForNewProcess();
};

} // namespace vantrel
