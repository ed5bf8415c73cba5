// Commands that drive the purchase service and the advert service, with the answers they
// send at once. Later results reach the page through the slots the scene fills at its start.

#include "app/common/ads/MaxManager.hpp"
#include "app/common/page/MessageArgs.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/common/page/ScriptCall.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "app/game/ingame/PageCommands.hpp"

namespace vantrel {

namespace {

using Message = sdk::WebViewMessage;

constexpr const char* kInvalidRequest = "invalid request";
constexpr const char* kStoreNotReady = "store not ready";

// The reason of an advert type that does not convert.
constexpr std::string_view kNotAdType = "an advert type";

void ignoreUnknownAdvert()
{
    ignoreMessage("unknown advert id");
}

void purchase(InGameScene& scene, const Message& message)
{
    const std::string& productId = arg(message, "productid");
    const std::string& ticket = arg(message, "ticket");
    if (productId.empty() || ticket.empty()) {
        scene.OnATWPurchaseFailed(productId, kInvalidRequest);
        return;
    }
    // The store answers nothing before it is ready.
    if (!IAPManager::Instance().IsInitialize())
        return ignoreMessage(kStoreNotReady);
    // The uid the page was given is the one its server credits the purchase to.
    IAPManager::Instance().Purchase(productId, ticket, scene.m_UID);
}

void purchaseRestore(InGameScene&, const Message&)
{
    IAPManager& iap = IAPManager::Instance();
    if (!iap.IsInitialize())
        return ignoreMessage(kStoreNotReady);
    if (!iap.storeExtensionProvider->appleExtensions())
        return ignoreMessage("no App Store to restore from");
    iap.RestorePurchase();
}

void purchaseFinish(InGameScene&, const Message& message)
{
    const std::string& id = arg(message, "id");
    if (id.empty())
        return ignoreEmpty("id");
    IAPManager::Instance().reqPurchaseFinish(id);
}

void purchasePending(InGameScene&, const Message&)
{
    IAPManager::Instance().reqPendingList();
}

void purchaseReqReady(InGameScene& scene, const Message&)
{
    IAPManager& iap = IAPManager::Instance();
    // A store that is already ready is reported straight away. Otherwise the answer waits in the
    // service's slot, wrapped in whileAlive because it may come after the scene has gone.
    if (iap.isReady) {
        scene.PurchaseAppReady(true);
        return;
    }
    // One pending notice: a second request before the store answers replaces the first.
    iap.OnPurchaseReady = engine::whileAlive(scene, &InGameScene::OnPurchaseReady);
}

// The page gets 1 as a quoted text here, unlike the bare digit adIsLoaded sends.
void sendAdShowRefused(InGameScene& scene)
{
    scene.sendScript(scriptCall(page::kAdShowCallback, {"1"}));
}

void adLoad(InGameScene&, const Message& message)
{
    const std::string& id = arg(message, "id");
    if (id.empty())
        return ignoreEmpty("id");
    MaxManager& ads = MaxManager::Instance();
    if (ADTYPE(ads.adIDcheck(id)) == ADTYPE::None)
        return ignoreUnknownAdvert();
    ads.adLoad(id);
}

// The page's advert type, when both texts are given and the type converts; nullopt with the
// reason otherwise.
std::optional<int32_t> advertType(const std::string& id, const std::string& type)
{
    if (id.empty() || type.empty()) {
        ignoreEmpty(id.empty() ? "id" : "type");
        return std::nullopt;
    }
    std::optional<int32_t> kind = tryParseWebAdType(type);
    if (!kind)
        ignoreMessage(UnconvertedArgument("", "type", kNotAdType).why());
    return kind;
}

void adLoadV2(InGameScene&, const Message& message)
{
    const std::string& id = arg(message, "id");
    const std::string& type = arg(message, "type");
    std::optional<int32_t> kind = advertType(id, type);
    if (!kind)
        return;
    if (*kind != int32_t(WEB_ADTYPE::Reward) && *kind != int32_t(WEB_ADTYPE::Interstitial))
        return ignoreMessage("argument \"type\" names no advert type");
    MaxManager::Instance().adLoadV2(id, type);
}

void adShow(InGameScene& scene, const Message& message)
{
    const std::string& id = arg(message, "id");
    if (id.empty())
        return ignoreEmpty("id");
    // The service's own numbering: 1 is an interstitial here.
    MaxManager& ads = MaxManager::Instance();
    switch (ADTYPE(ads.adIDcheck(id))) {
    case ADTYPE::Reward:
        ads.ShowRewardedAd(id);
        break;
    case ADTYPE::Interstitial:
        ads.ShowInterstitial(id);
        break;
    default:
        sendAdShowRefused(scene);
        break;
    }
}

void adShowV2(InGameScene& scene, const Message& message)
{
    const std::string& id = arg(message, "id");
    const std::string& type = arg(message, "type");
    std::optional<int32_t> kind = advertType(id, type);
    if (!kind)
        return;
    // The page's numbering: 1 is a rewarded advert.
    MaxManager& ads = MaxManager::Instance();
    if (*kind == int32_t(WEB_ADTYPE::Reward))
        ads.ShowRewardedAd(id);
    else if (*kind == int32_t(WEB_ADTYPE::Interstitial))
        ads.ShowInterstitial(id);
    else
        sendAdShowRefused(scene);
}

void adIsLoaded(InGameScene& scene, const Message& message)
{
    const std::string& id = arg(message, "id");
    const std::string& type = arg(message, "type");
    // Unlike the show commands, this one answers an incomplete request: -1 means it could not be
    // asked, 1 loaded and 0 not loaded.
    if (id.empty() || type.empty()) {
        scene.sendScript(scriptCall(page::kAdIsLoadedCallback, {"-1"}));
        return;
    }
    // The answer's digit goes unquoted.
    scene.sendScript(scriptCallBare(page::kAdIsLoadedCallback, MaxManager::Instance().isLoaded(id, type) ? "1" : "0"));
}

// Base64 leaves no quotes or backslashes in the state text, so it fits inside the script's string
// argument.
void adPreloadState(InGameScene& scene, const Message&)
{
    scene.sendScript(
        scriptCall(page::kAdPreloadStateCallback, {Util::Base64Encoding(MaxManager::Instance().GetPreloadState())}));
}

constexpr PageCommand kPurchaseCommands[] = {
    {"purchase", purchase},
    {"purchase_restore", purchaseRestore},
    {"purchase_finish", purchaseFinish},
    {"purchase_pending", purchasePending},
    {"purchase_req_ready", purchaseReqReady},
};

constexpr PageCommand kAdvertCommands[] = {
    {"ad_load", adLoad},
    {"ad_load_v2", adLoadV2},
    {"ad_show", adShow},
    {"ad_show_v2", adShowV2},
    {"ad_isloaded", adIsLoaded},
    {"ad_preload_state", adPreloadState},
};

} // namespace

// The span views an array with static storage, so it stays valid for the whole run and the caller
// has nothing to free.
std::span<const PageCommand> purchaseCommands()
{
    return kPurchaseCommands;
}

std::span<const PageCommand> advertCommands()
{
    return kAdvertCommands;
}

} // namespace vantrel
