#pragma once

#include "app/common/config/EnvironmentBase.hpp"
#include "app/common/config/LoginInfo.hpp"
#include "app/common/data/OrderedMap.hpp"
#include "app/common/data/StaticDataTypes.hpp"
#include "app/common/data/StaticTable.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The addresses and ids the app is built with. A host may replace them at its start (the
// desktop host points the game sites at its loopback game host).
struct EnvironmentBuiltIns {
    std::string baseURL = "https://game.vantrel.example";
    std::string baseURL_REVIEW = "https://review.vantrel.example";
    std::string staticDataBaseURL = "https://resource.orbenda.example/resource/static/sheet.json?name=";
    std::string staticDataFrontURL = "https://cdn.vantrel.example/static.json";
    std::string vantrelStageAppID = "4821093756104832";
    std::string appsFlyer_DevKey = "vK3mQ8xT2pL9wR4nB7cY5d";
    std::string appsFlyer_AppID = "id1648203957";
    std::string oneSignal_AppID = "3f9c2a71-5b8e-4d06-9a1f-7e2c48b3d590";
    std::string adMob_AppID = "ca-app-pub-4821093756104832~6158203947";
    // The advert SDK's key (86 letters, digits, "-" and "_"), which the launch sequence gives
    // to the SDK. A setting like the rest, so a build can carry its own.
    std::string maxSdkKey = "r-dTRgMc2MQNxueVx3nDJcrqmaaFpt8pJ82qpEmqCDOmTPAHUySAOMQ0jXF6JjZbHgGfmB-uPhJfIiRL63BvdA";

    bool operator==(const EnvironmentBuiltIns&) const = default;
};

// The process-wide settings and the app's named constants. The settings live in one State
// for the process; the names below are bound to its fields, so a new process is one
// assignment and every reference taken to a setting stays valid.
class Environment final : public EnvironmentBase {
public:
    Environment() = default;

    // A link the game page opens after it loads.
    struct InternalLink {
        std::string type;
        std::string link;

        bool isPending() const { return !type.empty() && !link.empty(); }
        void clear();

        bool operator==(const InternalLink&) const = default;
    };

    struct State {
        explicit State(const EnvironmentBuiltIns& builtIns = {});

        std::string baseURL;
        std::string baseURL_REVIEW;
        std::string vantrelURL;
        bool review_set_by_launcher = false;
        std::string staticDataBaseURL;
        std::string staticDataFrontURL;
        std::string vantrelStageAppID;
        std::string appsFlyer_DevKey;
        std::string appsFlyer_AppID;
        std::string oneSignal_AppID;
        std::string adMob_AppID;
        StaticTable<StaticText> m_StaticSystemData;
        StaticTable<PaymentData_ProductID> m_StaticPaymentMarketData;
        StaticTable<StaticData_AdsData> m_StaticAdsData;
        LoginInfo loginInfo;
        std::string m_JSVersion;
        std::string launch_url;
        std::string launch_title;
        // The local push items' titles of the static data read in this process; none before.
        std::optional<std::vector<std::string>> m_LocalPushTitles;
        std::string deeplink_value;
        bool line_first_login = false;
        bool m_bFirstLauncherCmdExec = true;
        std::string UDID;
        bool m_isStaticLoaded = false;
        InternalLink internalLink;
        std::string STORE_URL = "market://details?id=com.orbenda.vantrel";
        std::chrono::milliseconds requestTimeout = kRequestTimeout;
    };

private:
    static State s_state;

public:
    // Settings, in declaration order.
    static inline std::string& baseURL = s_state.baseURL;
    static inline std::string& baseURL_REVIEW = s_state.baseURL_REVIEW;
    static inline std::string& vantrelURL = s_state.vantrelURL;
    static inline bool& review_set_by_launcher = s_state.review_set_by_launcher;
    static inline std::string& staticDataBaseURL = s_state.staticDataBaseURL;
    static inline std::string& staticDataFrontURL = s_state.staticDataFrontURL;
    static inline std::string& vantrelStageAppID = s_state.vantrelStageAppID;
    static inline std::string& appsFlyer_DevKey = s_state.appsFlyer_DevKey;
    static inline std::string& appsFlyer_AppID = s_state.appsFlyer_AppID;
    static inline std::string& oneSignal_AppID = s_state.oneSignal_AppID;
    static inline std::string& adMob_AppID = s_state.adMob_AppID;
    static inline StaticTable<StaticText>& m_StaticSystemData = s_state.m_StaticSystemData;
    static inline StaticTable<PaymentData_ProductID>& m_StaticPaymentMarketData = s_state.m_StaticPaymentMarketData;
    static inline StaticTable<StaticData_AdsData>& m_StaticAdsData = s_state.m_StaticAdsData;
    static inline LoginInfo& loginInfo = s_state.loginInfo;
    static inline std::string& m_JSVersion = s_state.m_JSVersion;
    static inline std::string& launch_url = s_state.launch_url;
    static inline std::string& launch_title = s_state.launch_title;
    static inline std::optional<std::vector<std::string>>& m_LocalPushTitles = s_state.m_LocalPushTitles;
    static inline std::string& deeplink_value = s_state.deeplink_value;
    static inline bool& line_first_login = s_state.line_first_login;
    static inline bool& m_bFirstLauncherCmdExec = s_state.m_bFirstLauncherCmdExec;
    static inline std::string& UDID = s_state.UDID;
    static inline bool& m_isStaticLoaded = s_state.m_isStaticLoaded;
    static inline InternalLink& internalLink = s_state.internalLink;
    static inline std::string& STORE_URL = s_state.STORE_URL;
    // The longest the static data, the script version and a page's requestAPI may take; a host
    // that stalls past it counts as a failed request. Tests lower it.
    static inline std::chrono::milliseconds& requestTimeout = s_state.requestTimeout;

    // Constants.
    static inline const std::string ProjectName = "Vantrel";
    static constexpr int32_t VerMajor = 1;
    static constexpr int32_t VerMinor = 1;
    static constexpr int32_t VerPatch = 2;
    static constexpr int32_t VersionCode = 165;
    static constexpr bool useAppsFlyer = true;
    static constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(30);
    static inline const std::string VANTREL_PACKAGE_NAME = "com.orbenda.vantrel";
    static inline const std::string WEB_VIEW_STORE_URL = "market://details?id=com.google.android.webview";

    // PrefStore keys. The login keys are LoginManager's (LoginKeys.hpp).
    static inline const std::string KEY_PUSH = "PUSH";
    static inline const std::string KEY_DEVICE_NOTIFICATION = "NOTI";
    static inline const std::string KEY_TICKET = "TICKET";
    static inline const std::string KEY_TICKET_LIST = "TICKET_LIST";
    // The eight trailing spaces are part of the key that installs already hold.
    static inline const std::string KEY_JS_VERSION = "JS_VERSION        ";
    static inline const std::string KEY_JS_CACHE_CLEAR = "JS_CACHE_CLEAR";
    static inline const std::string KEY_ATT_POPUP_STATUS = "ATT_POPUP_STATUS";
    static inline const std::string KEY_LOCAL_PUSH_LIST = "LOCAL_PUSH_LIST";
    static inline const std::string KEY_PURCHASING_LIST = "PURCHASING_LIST";
    static inline const std::string KEY_PURCHASING_LIST_V3 = "PURCHASING_LIST_V3";
    // The transactions the page finished last (a JSON array of their ids), so that the store
    // delivering one again never takes the binding of the next purchase of its product.
    static inline const std::string KEY_FINISHED_LIST = "PURCHASE_FINISHED_LIST";
    static inline const std::string KEY_EXIST_USER = "EXIST_USER";
    static inline const std::string KEY_LINE_LOGIN_SYNC_MARKING = "LINE_LOGIN_SYNC_MARKING";
    // The chosen language is kept under "us", whatever the language.
    static inline const std::string KEY_LANGUAGE = "us";

    // Event names; APPLOG_FIRST_LAUNCH is also a PrefStore key.
    static inline const std::string APPLOG_FIRST_LAUNCH = "app_first_launch";
    static inline const std::string APPLOG_LAUNCH = "app_launch";
    static inline const std::string APPLOG_CMP_REQUIRED = "app_cmp_required";
    static inline const std::string APPLOG_CMP_OBTAINED = "app_cmp_obtained";
    static inline const std::string APPLOG_START_LOGIN = "app_start_login";

    // Account sites.
    static inline const std::string ACCOUNTSITE_TYPE_FACEBOOK = "fb_asid";
    static inline const std::string ACCOUNTSITE_TYPE_APPLE = "apple";
    static inline const std::string ACCOUNTSITE_TYPE_AOS_GUEST = "aos_audid";
    static inline const std::string ACCOUNTSITE_TYPE_IOS_GUEST = "ios_audid";
    static inline const std::string ACCOUNTSITE_TYPE_LINE = "line";

    // "1.1.2.165".
    static std::string getVersion();
    // The shell runs as the Android build: store "a", and no iOS version applies.
    static std::string getStoreTypeString();
    static bool isiOSVersion12();
    static bool isiOSVersion13Over();
    static bool isiOSVersionOver(const std::string& ver);

    // The build of the app: SplashScene, IntroScene, InGameScene at 1.1.2 (165).
    static BuildPlan Vantrel_Build(BuildPlatform::Platform buildPlatform);

    // Kept across resets; they take effect at the next resetForNewProcess().
    static void setBuiltIns(EnvironmentBuiltIns builtIns);
    static const EnvironmentBuiltIns& builtIns();

    // Every setting back to its default, the built-ins applied, and the asset cache dropped.
    // Registered with resetProcessState().
    static void resetForNewProcess();

    // The notification launch, once the local push items are known: launch_title is emptied,
    // and a title one of them has exactly becomes the internal link "localpush" of the next
    // game page. Before the static data is read the title waits for it.
    static void takeLaunchTitle();
};

} // namespace vantrel
