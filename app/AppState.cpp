/*
 * Lets a host look at the running app from outside: a JSON snapshot of its settings and services,
 * and handles to its popups. The snapshot reads static settings first, then whatever managers the
 * given runtime holds. Popups reach the host through an observer or a query for the top one, both
 * giving a ShownPopup. That handle owns nothing and looks its popup up again on each call, so a
 * host may keep it after the popup has gone.
 */
#include "app/AppState.hpp"

#include "app/common/analytics/AppsFlyerManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Text.hpp"
#include "sdk/push/PushSdk.hpp"

namespace vantrel {

using nlohmann::json;

// The report is built in stages, and a manager or push component that isn't found leaves its key
// out instead of giving null. Readers must therefore test for "linkTempInfo", "iap", "appsflyer"
// and "push" before using them.
json appStateSnapshot(engine::Runtime* runtime)
{
    json env = {
        {"baseURL", Environment::baseURL},
        {"baseURL_REVIEW", Environment::baseURL_REVIEW},
        {"vantrelURL", Environment::vantrelURL},
        {"review_set_by_launcher", Environment::review_set_by_launcher},
        {"staticDataFrontURL", Environment::staticDataFrontURL},
        {"vantrelStageAppID", Environment::vantrelStageAppID},
        {"m_JSVersion", Environment::m_JSVersion},
        {"launch_url", Environment::launch_url},
        {"launch_title", Environment::launch_title},
        {"deeplink_value", Environment::deeplink_value},
        {"m_bFirstLauncherCmdExec", Environment::m_bFirstLauncherCmdExec},
        {"UDID", Environment::UDID},
        {"m_isStaticLoaded", Environment::m_isStaticLoaded},
        {"internalLink", {{"type", Environment::internalLink.type}, {"link", Environment::internalLink.link}}},
        {"version", Environment::getVersion()},
    };
    // Starts as an explicit object, because a default json value is null and an empty table would
    // then be reported as null, not {}.
    json systems = json::object();
    for (auto& [k, v] : Environment::m_StaticSystemData)
        systems[std::string(k)] = std::string(v);
    env["m_StaticSystemData"] = systems;
    // Only the keys of this table and of the adverts table are reported, as arrays; an empty table
    // gives [].
    json products = json::array();
    for (auto& [k, v] : Environment::m_StaticPaymentMarketData)
        products.push_back(std::string(k));
    env["m_StaticPaymentMarketData"] = products;
    json ads = json::array();
    for (auto& [k, v] : Environment::m_StaticAdsData)
        ads.push_back(std::string(k));
    env["m_StaticAdsData"] = ads;

    json report = {{"environment", env}};
    const auto& login = Environment::loginInfo;
    // The platform token is a credential: only whether one is held.
    report["loginInfo"] = {{"account_site", login.account_site},
                           {"audid", login.audid},
                           {"has_platform_token", !login.platform_token.empty()}};
    report["nativeUtil"] = {{"CountryCode_USIM", NativeUtil::CountryCode_USIM},
                            {"CountryCode_Native", NativeUtil::CountryCode_Native},
                            {"CountryCode", NativeUtil::CountryCode},
                            {"CountryCode_LineGrowthy", NativeUtil::CountryCode_LineGrowthy},
                            {"CountryCode_Max", NativeUtil::CountryCode_Max}};
    // This also leaves out the push section below, although finding the push component takes no
    // runtime.
    if (!runtime)
        return report;
    engine::Runtime& rt = *runtime;
    report["scene"] = rt.activeSceneName();
    if (auto* lm = rt.findFirst<LoginManager>()) {
        const auto& t = lm->linkTempInfo;
        report["linkTempInfo"] = {{"account_id", t.account_id},
                                  {"account_site", t.account_site},
                                  {"audid", t.audid},
                                  {"has_platform_token", !t.platform_token.empty()},
                                  {"linking", t.linking},
                                  {"restart_merge", t.restart_merge},
                                  {"restart_merge_account", t.restart_merge_account}};
        report["IsFirstLaunch"] = lm->IsFirstLaunch;
        report["IsTrackingEnabled"] = lm->IsTrackingEnabled();
    }
    // Looked up with findFirst, since IAPManager::Instance() would create the manager when there
    // is none and a snapshot would then change the app.
    if (auto* iap = rt.findFirst<IAPManager>())
        report["iap"] = {{"isInit", iap->isInit}, {"isReady", iap->isReady}};
    if (auto* af = rt.findFirst<AppsFlyerManager>())
        report["appsflyer"] = {{"UID", af->UID},
                               {"af_media_source", af->af_media_source},
                               {"af_campaign_id", af->af_campaign_id},
                               {"af_deeplink_value", af->af_deeplink_value}};
    if (auto* push = sdk::pushOrNull()) {
        report["push"] = {{"subscriptionUserId", push->subscriptionUserId()},
                          {"permission", sdk::pushPermissionName(push->permission())}};
    }
    return report;
}

ShownPopup::ShownPopup(std::weak_ptr<engine::Component> popup)
    : m_popup(std::move(popup))
{
}

namespace {

// The popup's component while it lives, else null.
std::shared_ptr<PopupCommon> livePopup(const std::weak_ptr<engine::Component>& weak)
{
    // The lock alone is not enough: a destroyed component can still be held by another owner. The
    // returned pointer keeps the component alive while the caller reads it.
    auto c = weak.lock();
    if (!c || c->isDestroyed())
        return nullptr;
    // The cast is unchecked, so a ShownPopup must only be built from a PopupCommon, as both places
    // below do.
    return std::static_pointer_cast<PopupCommon>(c);
}

} // namespace

// A popup that is merely inactive still counts as open here; topPopup tests for that separately.
bool ShownPopup::closed() const
{
    return !livePopup(m_popup);
}

std::string ShownPopup::text() const
{
    auto popup = livePopup(m_popup);
    return popup && popup->txtDesc ? popup->txtDesc->text() : "";
}

std::string ShownPopup::buttonText() const
{
    auto popup = livePopup(m_popup);
    return popup && popup->txtBtnOK ? popup->txtBtnOK->text() : "";
}

// The lock ends on return, so the raw pointer does not keep the object alive.
const engine::Object* ShownPopup::object() const
{
    auto popup = livePopup(m_popup);
    return popup ? &popup->object() : nullptr;
}

bool ShownPopup::press(PopupButton button) const
{
    auto popup = livePopup(m_popup);
    engine::Button* target = !popup ? nullptr : button == PopupButton::Ok ? popup->btnOK : popup->btnCancel;
    if (!target)
        return false;
    // The local popup pointer holds the component until press returns, even if the click makes its
    // other owners let go.
    target->click();
    return true;
}

void setShownPopupObserver(std::function<void(ShownPopup popup, PopupKind kind)> observer)
{
    // An empty observer is passed on as empty; wrapped in the lambda below it would look set, and
    // calling it would throw std::bad_function_call.
    if (!observer)
        return setPopupObserver({});
    setPopupObserver([observer = std::move(observer)](PopupCommon& popup, COMMON_POPUP_TYPE type) {
        observer(ShownPopup(popup.weak_from_this()),
                 type == COMMON_POPUP_TYPE::PERMISSION ? PopupKind::Permission : PopupKind::Common);
    });
}

std::optional<ShownPopup> topPopup(engine::Runtime* runtime)
{
    auto* manager = runtime ? runtime->findFirst<PopupManager>() : nullptr;
    PopupCommon* top = manager ? manager->topPopup() : nullptr;
    // Only the top popup is considered: when it is inactive the answer is nullopt, whatever lies
    // beneath it.
    if (!top || !top->IsActive())
        return std::nullopt;
    return ShownPopup(top->weak_from_this());
}

} // namespace vantrel
