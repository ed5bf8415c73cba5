#include "app/game/ingame/InGameScene.hpp"

#include "app/common/analytics/AppsFlyerManager.hpp"
#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/config/LanguageTag.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"
#include "app/common/review/IARManager.hpp"
#include "app/game/common/FullScreenWebView.hpp"
#include "app/game/ingame/GamePageUrl.hpp"
#include "app/game/ingame/SceneSupport.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/ads/AdsSdk.hpp"
#include "sdk/facebook/FacebookSdk.hpp"
#include "sdk/webview/WebViewObject.hpp"

#include <limits>

namespace vantrel {

using scene_support::facebookLoggedIn;

namespace {

// The five pairs the address ends with; name and picture are Base64.
std::vector<std::string> infoList(const std::string& name, const std::string& picture)
{
    const LoginInfo& record = Environment::loginInfo;
    return {std::string(page::kInfoName), Util::Base64Encoding(name),
            std::string(page::kInfoPicture), Util::Base64Encoding(picture),
            std::string(page::kInfoAccountSite), record.account_site,
            std::string(page::kInfoAudid), record.audid,
            std::string(page::kInfoPlatformToken), record.platform_token};
}

} // namespace

void InGameScene::onStart()
{
    // The set-up runs in this order; a failing step ends it quietly, what ran before it
    // stays in place.
    try {
        startScene();
    } catch (...) {
        // What ran before the failing step stays in place.
    }
}

void InGameScene::startScene()
{
    setAdEvent();
    sdk::WebView::setAllowAutoPlay(true);
    sdk::WebView::setAllowInlinePlay(true);

    // The web view lives on an object of its own, which setLoading hides and shows.
    engine::Object& holder = engine::Object::create(kWebViewObjectName);
    m_webViewObject = &holder.addComponent<sdk::WebViewObject>();
    m_webViewAlive = m_webViewObject->weak_from_this();
    webView = &m_webViewObject->view();

    m_push = &sdk::push();
    m_permissionObserver = m_push->addPermissionObserver(engine::whileAlive(*this, &InGameScene::OneSignal_permissionObserver));
    sdk::WebView::setWebContentsDebuggingEnabled(false);

    // A new script version on the game host asked for a clean cache, once.
    engine::PrefStore& prefs = engine::prefs();
    if (prefs.getInt(Environment::KEY_JS_CACHE_CLEAR, 0) == 1) {
        prefs.setInt(Environment::KEY_JS_CACHE_CLEAR, 0);
        webView->cleanCache();
    }

    chooseUid();
    // The ad network's reward callbacks name the player the game server credits.
    if (sdk::AdsSdk* ads = sdk::adsOrNull())
        ads->setUserId(m_UID);
    sdk::WebView::setLogLevel(sdk::WebViewLogLevel::Off);
    connectServiceSlots();

    setUpFullScreenWebView(*webView, runtime().screen());

    setWebviewToArdoMessage();
    // The iPad user agent is an iOS matter; this shell runs as the Android build.
    subscribePageEvents();
    FirebaseManager::Instance().SendEvent(Environment::APPLOG_START_LOGIN, {{kStartLoginUdidParam, Environment::UDID}});
    gotoInGame();
}

void InGameScene::chooseUid()
{
    engine::PrefStore& prefs = engine::prefs();
    m_UID = "0";
    std::string lineId = prefs.getString(LoginKeys::LOGIN_LINEID_KEY, "");
    std::string fbId = prefs.getString(LoginKeys::LOGIN_FBID_KEY, "");
    std::string appleId = prefs.getString(LoginKeys::LOGIN_APPLEID_KEY, "");
    if (!lineId.empty())
        m_UID = lineId;
    else if (facebookLoggedIn() && !fbId.empty())
        m_UID = fbId;
    else if (!appleId.empty())
        m_UID = appleId;
    else
        m_UID = Environment::loginInfo.audid;
    // A restarted merge signs in as the guest whatever else is stored.
    if (LoginManager::Instance().linkTempInfo.restart_merge)
        m_UID = Environment::loginInfo.audid;
}

void InGameScene::connectServiceSlots()
{
    IAPManager& iap = IAPManager::Instance();
    iap.OnATWPurchaseResult = engine::whileAlive(*this, &InGameScene::OnATWPurchaseResult);
    iap.OnATWPurchaseFailed = engine::whileAlive(*this, &InGameScene::OnATWPurchaseFailed);
    iap.OnATWRestorePurchase = engine::whileAlive(*this, &InGameScene::OnATWRestorePurchase);
    iap.unfinishedPurchasesCallback = engine::whileAlive(*this, &InGameScene::unfinishedPurchasesCallback);
    iap.finishPurchaseCallback = engine::whileAlive(*this, &InGameScene::finishPurchaseCallback);
    IARManager::Instance().reviewRequestCallback = engine::whileAlive(*this, &InGameScene::OnResultAppReview);
}

void InGameScene::subscribePageEvents()
{
    webView->pageFinished.subscribe(engine::whileAlive(*this, &InGameScene::OnGamePageLoaded));
    webView->loadingErrorReceived.subscribe(engine::whileAlive(*this, &InGameScene::OnGamePageLoadError));
    reloadAfterProcessEnd(*this, *webView, engine::whileAlive(*this, &InGameScene::showNetworkError));
}

void InGameScene::gotoInGame()
{
    setLoading(true);
    std::string name;
    std::string picture;
    const std::string site = Environment::loginInfo.account_site;
    if (site == Environment::ACCOUNTSITE_TYPE_FACEBOOK) {
        if (!facebookLoggedIn()) {
            // A Facebook record without a Facebook login has no page to show.
            showNetworkError();
            return;
        }
        sdk::facebook().graphGet(kProfileQuery, engine::whileAlive(*this, &InGameScene::onProfile));
        return;
    }
    if (site == Environment::ACCOUNTSITE_TYPE_APPLE)
        name = engine::prefs().getString(LoginKeys::LOGIN_APPLENAME_KEY, "apple");
    else if (site == Environment::ACCOUNTSITE_TYPE_AOS_GUEST || site == Environment::ACCOUNTSITE_TYPE_IOS_GUEST)
        name = "GUEST";
    gotoShowUrl(Environment::vantrelURL, infoList(name, picture));
}

void InGameScene::onProfile(const sdk::FacebookGraphResult& result)
{
    std::string name;
    std::string picture;
    try {
        if (!result.error.empty())
            throw std::runtime_error(result.error);
        const nlohmann::json& profile = result.result;
        const nlohmann::json& nameValue = profile.at("name");
        name = nameValue.is_string() ? nameValue.get<std::string>() : nameValue.dump();
        picture = profile.at("picture").at("data").at("url").get<std::string>();
    } catch (const std::exception&) {
        // No profile, no page: the player is offered a fresh start instead of a spinner.
        showNetworkError();
        return;
    }
    gotoShowUrl(Environment::vantrelURL, infoList(name, picture));
}

void InGameScene::gotoShowUrl(const std::string& url, std::vector<std::string> info)
{
    startTask(_gotoShowUrl(url, std::move(info)));
}

engine::Task InGameScene::_gotoShowUrl(std::string url, std::vector<std::string> info)
{
    // The store first. The wait is bounded: a store that fails or never answers leaves
    // the player with the way back to the splash scene rather than an endless spinner.
    if (!IAPManager::Instance().isInit) {
        const double deadline = runtime().time().time + kStoreInitWaitSeconds;
        engine::Runtime* rt = &runtime();
        co_await engine::WaitUntil([rt, deadline] {
            return IAPManager::Instance().isInit || rt->time().time >= deadline;
        });
        if (!IAPManager::Instance().isInit) {
            if (webView)
                showNetworkError();
            co_return;
        }
    }
    // No player id, no page.
    if (m_UID.empty()) {
        if (webView)
            showNetworkError();
        co_return;
    }

    // Everything the address carries, read now.
    engine::PrefStore& prefs = engine::prefs();
    LoginManager& login = LoginManager::Instance();
    AppsFlyerManager& appsFlyer = AppsFlyerManager::Instance();
    sdk::PushSdk* push = sdk::pushOrNull();

    GamePageQuery query;
    query.url = url;
    query.appId = Environment::vantrelStageAppID;
    query.uid = m_UID;
    query.policyConfirm = prefs.getInt(Environment::KEY_EXIST_USER, 0);
    query.store = Environment::getStoreTypeString();
    query.ios13 = Environment::isiOSVersion13Over();
    query.fbLogin = facebookLoggedIn();
    query.fbTracking = login.IsTrackingEnabled();
    query.appleLogin = prefs.hasKey(LoginKeys::AppleUserIdKey);
    query.appVersion = Environment::getVersion();
    std::string launchUrl = Environment::launch_url;
    Environment::InternalLink link = Environment::internalLink;
    query.countryCode = NativeUtil::CountryCode;
    query.language = storedLanguage(prefs);
    query.storeEnabled = IAPManager::Instance().isReady;
    query.adId = Environment::UDID;
    query.afId = appsFlyer.UID;
    query.afMediaSource = appsFlyer.af_media_source;
    query.afCampaignId = appsFlyer.af_campaign_id;
    query.notiPerm = sdk::pushPermissionName(push ? push->permission() : sdk::PushPermission::NotDetermined);
    query.oneSignalId = push ? push->subscriptionUserId() : "";
    try {
        query.apiLevel = NativeUtil::getSDKInt();
    } catch (const std::exception&) {
        // A device that cannot tell still gets its page.
        query.apiLevel = 0;
    }

    // The launch address and the internal link go to this page only.
    Environment::line_first_login = false;
    Environment::launch_url.clear();
    Environment::internalLink.clear();

    // The merge and launch values, the launch one Base64-encoded.
    query.automerge = automergeValue(login.linkTempInfo.restart_merge, login.linkTempInfo.restart_merge_account);
    std::string launch = launchValue(launchUrl, link.type, link.link);
    query.launch = launch.empty() ? "" : Util::Base64Encoding(launch);
    query.info = std::move(info);

    // The address built and loaded.
    std::string address = buildGamePageUrl(query);
    if (webView)
        webView->load(address);
}

void InGameScene::setLoading(bool active)
{
    if (objLoading)
        objLoading->setActive(active);
    if (m_webViewObject && !m_webViewAlive.expired())
        m_webViewObject->object().setActive(!active);
}

void InGameScene::closeWebView()
{
    if (m_webViewObject && !m_webViewAlive.expired())
        m_webViewObject->close();
    m_webViewObject = nullptr;
    m_webViewAlive.reset();
    webView = nullptr;
}

void InGameScene::showNetworkError()
{
    setLoading(false);
    closeWebView();
    // Two failures in a row (both profile requests of a repeated "goto_game", a notification
    // reloading behind the popup) still ask the player once.
    if (auto shown = m_networkPopup.lock(); shown && !shown->isDestroyed())
        return;
    PopupManager& popups = PopupManager::Instance();
    PopupCommon* before = popups.topPopup();
    popups.ShowPopup_Common(COMMON_POPUP_TYPE::COMMON, kNetworkErrorText, kConfirm, [] {
        engine::Runtime::current().loadScene("SplashScene");
    });
    // No new popup on top: none was made (no camera), and there is nothing to wait for.
    PopupCommon* after = popups.topPopup();
    m_networkPopup.reset();
    if (after && after != before)
        m_networkPopup = after->weak_from_this();
}

void InGameScene::OnGamePageLoaded(sdk::WebView& view, int statusCode, const std::string&)
{
    setLoading(false);
    // A page that ended on another host (the live host redirecting to www, https or a CDN)
    // shows, but the bridge ignores it: the game would sit there dead. Only the origin is
    // recorded, the address carries the player's tokens.
    if (!view.onTrustedPage()) {
        FirebaseManager::RecordNonFatal(std::string(kUntrustedGamePage) + sdk::originTextOf(view.url()));
        showNetworkError();
        return;
    }
    if (statusCode != 200) {
        showNetworkError();
        return;
    }
    if (!webView)
        return;
    webView->show(sdk::Fade::No, sdk::Edge::None, 1.0, engine::whileAlive(*this, &InGameScene::OnGamePageShown));
}

void InGameScene::OnGamePageShown()
{
    if (webView && webView->isEnabled())
        return;
    showNetworkError();
}

void InGameScene::OnGamePageLoadError(sdk::WebView&, int, const std::string&, const sdk::WebViewErrorPayload&)
{
    showNetworkError();
}

void InGameScene::showFacebookInfo()
{
    std::optional<sdk::FacebookAccessToken> token;
    try {
        token = sdk::facebook().currentAccessToken();
    } catch (const std::exception&) {
        return;
    }
    if (!token)
        return;
    DisplayProfilePicture(std::string(kFacebookGraphBaseUrl) + token->userId + "/picture");
}

void InGameScene::onUpdate()
{
    // The page decides what the back key does.
    if (runtime().input().getKeyUp(engine::Key::Escape))
        ReqArdoToWebMsg(std::string(page::kBackKeyNoticeKey), std::string(page::kBackKeyNoticeValue));
}

double InGameScene::nextUpdateIn() const
{
    return std::numeric_limits<double>::infinity(); // only a key, which brings its own frame
}

void InGameScene::onPause(bool paused)
{
    // The opened-notification handler listens only while the app is in the background.
    if (paused) {
        if (m_openedSubscribed)
            return;
        sdk::PushSdk* push = sdk::pushOrNull();
        if (!push)
            return;
        m_openedPush = push;
        m_openedHandler = push->addNotificationOpenedHandler(engine::whileAlive(*this, &InGameScene::onNotificationOpened));
        m_openedSubscribed = true;
        return;
    }
    unsubscribeOpenedHandler();
}

void InGameScene::unsubscribeOpenedHandler()
{
    if (m_openedSubscribed && m_openedPush && sdk::pushOrNull() == m_openedPush)
        m_openedPush->removeNotificationOpenedHandler(m_openedHandler);
    m_openedSubscribed = false;
    m_openedPush = nullptr;
}

void InGameScene::onNotificationOpened(const sdk::PushOpenedResult& result)
{
    if (!result.notification)
        return;
    const std::string& launchUrl = result.notification->launchUrl;
    if (launchUrl.empty() || launchUrl.find("link=reward") == std::string::npos)
        return;
    Environment::launch_url = launchUrl;
    gotoInGame();
}

void InGameScene::onDestroy()
{
    unsubscribeOpenedHandler();
    if (m_push && sdk::pushOrNull() == m_push && m_permissionObserver)
        m_push->removePermissionObserver(m_permissionObserver);
    m_permissionObserver = 0;
    m_push = nullptr;
}

} // namespace vantrel
