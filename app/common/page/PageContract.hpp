#pragma once

#include <array>
#include <string_view>

// What the app fixes of the login and game pages: the schemes they navigate to, the page
// functions they define, and the form of the game page's address. Pages are built against
// these texts, so they change only together with the pages.
namespace vantrel::page {

// Schemes, in the order the game page registers them.
inline constexpr std::string_view kSchemeVantrel = "vantrel";
inline constexpr std::string_view kSchemeLogEvent = "logevent";
inline constexpr std::string_view kSchemeAccountLinkage = "accountlinkage";
inline constexpr std::string_view kSchemeAppLogin = "applogin";
inline constexpr std::array<std::string_view, 4> kGamePageSchemes = {
    kSchemeVantrel, kSchemeLogEvent, kSchemeAccountLinkage, kSchemeAppLogin};

// The login page, on the game host.
inline constexpr std::string_view kLoginPagePath = "/AppLogin.html";

// Page functions. The two purchase ones are spelled without the "r": the pages define them so.
inline constexpr std::string_view kReqArdoToWebMsg = "ReqArdoToWebMsg";
inline constexpr std::string_view kNotificationPermissionCallback = "appleDeviceNotificationPermissionCallback";
inline constexpr std::string_view kSetPicture = "setPicture";
inline constexpr std::string_view kLoginFailed = "loginFailed";
inline constexpr std::string_view kPurchaseResult = "puchaseCallbackResult";
inline constexpr std::string_view kPurchaseFailed = "puchaseCallbackFailed";
inline constexpr std::string_view kPurchaseRestore = "purchaseCallbackRestorePurchase";
inline constexpr std::string_view kUnfinishedPurchases = "unfinishedPurchasesCallback";
inline constexpr std::string_view kFinishPurchase = "finishPurchaseCallback";
inline constexpr std::string_view kPurchaseAppReady = "purchaseAppReady";
inline constexpr std::string_view kAdLoadCallback = "adLoadCallback";
inline constexpr std::string_view kAdShowCallback = "adShowCallback";
inline constexpr std::string_view kAdIsLoadedCallback = "adIsLoadedCallback";
inline constexpr std::string_view kAdPreloadStateCallback = "adPreloadStateCallback";
inline constexpr std::string_view kDeeplinkResult = "deeplinkResultCallback";
inline constexpr std::string_view kDeeplinkResultV2 = "deeplinkResultCallbackV2";
inline constexpr std::string_view kAfDeeplinkResult = "afDeeplinkResultCallback";
inline constexpr std::string_view kUpdateFriends = "appUpdateFriends";
inline constexpr std::string_view kShare = "appShare";
inline constexpr std::string_view kShareForInvite = "appShareForInvite";
inline constexpr std::string_view kAppReviewResult = "appReviewResult";
// Answers of the login page protocol.
inline constexpr std::string_view kAccountLinkageLoginComplete = "accountLinkageLoginComplete";
inline constexpr std::string_view kAttStatus = "appleATTStatus";
inline constexpr std::string_view kNotificationPermissionStatus = "appleDeviceNotificationPermissionStatus";
inline constexpr std::string_view kNotificationPermissionChanged = "notificationPermissionChangedCallback";

// The back key goes to the page as ReqArdoToWebMsg('keydown', '27'); the page decides.
inline constexpr std::string_view kBackKeyNoticeKey = "keydown";
inline constexpr std::string_view kBackKeyNoticeValue = "27";

// The game page address: the game host, then these texts each followed by its value, in
// this order, then "&name=...&picture=...&account_site=...&audid=...&platform_token=...".
// No value is percent-encoded.
inline constexpr std::string_view kQueryAppId = "?&appid=";
inline constexpr std::string_view kQueryUid = "&uid=";
inline constexpr std::string_view kQueryPolicyConfirm = "&policy_confirm=";
inline constexpr std::string_view kQueryStore = "&store=";
inline constexpr std::string_view kQueryIos13 = "&ios13=";
inline constexpr std::string_view kQueryFbLogin = "&fblogin=";
inline constexpr std::string_view kQueryFbTracking = "&fb_tracking=";
inline constexpr std::string_view kQueryAppleLogin = "&applelogin=";
inline constexpr std::string_view kQueryAutomerge = "&automerge=";
inline constexpr std::string_view kQueryAppVer = "&appver=";
inline constexpr std::string_view kQueryLaunchUrl = "&launchurl=";
inline constexpr std::string_view kQueryCountryCode = "&countryCode=";
inline constexpr std::string_view kQueryLanguage = "&language=";
inline constexpr std::string_view kQueryNameEncoded = "&name_enc=1"; // name and picture are Base64
inline constexpr std::string_view kQueryStoreEnable = "&store_enable=";
inline constexpr std::string_view kQueryAdId = "&ad_id=";
inline constexpr std::string_view kQueryAfId = "&af_id=";
inline constexpr std::string_view kQueryAfMediaSource = "&af_media_source=";
inline constexpr std::string_view kQueryAfCampaignId = "&af_campaign_id=";
inline constexpr std::string_view kQueryNotiPerm = "&noti_perm=";
inline constexpr std::string_view kQueryApiLevel = "&api_level=";
inline constexpr std::string_view kQueryOneSignalId = "&onesignal_id=";
// Keys of the five trailing pairs, in order.
inline constexpr std::string_view kInfoName = "name";
inline constexpr std::string_view kInfoPicture = "picture";
inline constexpr std::string_view kInfoAccountSite = "account_site";
inline constexpr std::string_view kInfoAudid = "audid";
inline constexpr std::string_view kInfoPlatformToken = "platform_token";

// A pending internal link without a launch address is sent as if the app had been opened
// with this one.
inline constexpr std::string_view kInternalLinkBase = "com.orbenda.vantrel://vantrel?";

} // namespace vantrel::page
