/*
 * Carries results from the purchase, advert, login, friends, review and push services to the game
 * page as JavaScript calls. The handlers pair a page function name with its arguments through
 * scriptCall, and the text leaves through sendScript, the one place here that touches the web
 * view. Nothing is queued or retried on the way. setAdEvent works in the other direction: it fills
 * the advert service's callback slots, so it has to run before an advert result can reach the
 * page.
 */
#include "app/common/ads/MaxManager.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/common/page/ScriptCall.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "sdk/facebook/FacebookSdk.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace vantrel {

void InGameScene::sendScript(std::string script)
{
    // Without a web view (closed after a failure) the call is dropped, and so is any answer.
    if (!webView)
        return;
    webView->evaluateJavaScript(std::move(script));
}

void InGameScene::ReqArdoToWebMsg(const std::string& key, const std::string& value)
{
    sendScript(scriptCall(page::kReqArdoToWebMsg, {key, value}));
}

void InGameScene::OnATWPurchaseResult(const std::string& ticket, const std::string& productInfo)
{
    // Only the product info is encoded; the ticket goes as plain text, so the page must decode the
    // second argument alone.
    sendScript(scriptCall(page::kPurchaseResult, {ticket, Util::Base64Encoding(productInfo)}));
}

void InGameScene::OnATWPurchaseFailed(const std::string& productID, const std::string& reason)
{
    sendScript(scriptCall(page::kPurchaseFailed, {productID, reason}));
}

void InGameScene::OnATWRestorePurchase(bool result)
{
    // Capitalised here, unlike purchaseAppReady.
    sendScript(scriptCall(page::kPurchaseRestore, {result ? "True" : "False"}));
}

void InGameScene::unfinishedPurchasesCallback(const std::string& result)
{
    sendScript(scriptCall(page::kUnfinishedPurchases, {result}));
}

void InGameScene::finishPurchaseCallback(const std::string& result)
{
    sendScript(scriptCall(page::kFinishPurchase, {result}));
}

void InGameScene::PurchaseAppReady(bool ready)
{
    sendScript(scriptCall(page::kPurchaseAppReady, {ready ? "true" : "false"}));
}

void InGameScene::OnPurchaseReady()
{
    // The notice carries no value, so the state is read from the service at the moment it fires.
    PurchaseAppReady(IAPManager::Instance().isReady);
}

void InGameScene::OnResultAppReview(const std::string& error)
{
    sendScript(scriptCall(page::kAppReviewResult, {error}));
}

void InGameScene::OneSignal_permissionObserver(sdk::PushPermission cur, sdk::PushPermission)
{
    // Only the new permission is sent, by name; the previous one is left unnamed because the page
    // does not get it.
    sendScript(scriptCall(page::kNotificationPermissionCallback, {sdk::pushPermissionName(cur)}));
}

void InGameScene::callbackFriends(const sdk::FacebookGraphResult& result)
{
    // A failed request sends nothing, so the page gets no update for it.
    if (!result.error.empty())
        return;
    // Parsed again from the raw text so the page gets the members in the order sent.
    nlohmann::ordered_json response = nlohmann::ordered_json::parse(
        result.rawResult.empty() ? result.result.dump() : result.rawResult, nullptr, false);
    // Parsing was told not to throw, so broken text arrives here as a discarded value, which is
    // not an object and stops at this test.
    if (!response.is_object() || !response.contains("data"))
        return;
    // Only the "data" member is sent, as compact JSON. The replace handler substitutes invalid
    // UTF-8, where the default one would throw in the middle of a callback.
    sendScript(scriptCall(page::kUpdateFriends, {Util::Base64Encoding(response["data"].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))}));
}

void InGameScene::DisplayProfilePicture(const std::string& pic_url)
{
    sendScript(scriptCall(page::kSetPicture, {pic_url}));
}

void InGameScene::loginFailed(const std::string& error)
{
    sendScript(scriptCall(page::kLoginFailed, {error}));
}

void InGameScene::setAdEvent()
{
    // The slots sit on a shared instance that does not belong to this scene, hence the whileAlive
    // wrapper on each. Assigning them replaces whatever callbacks were there before.
    MaxManager& ads = MaxManager::Instance();
    ads.cbAdLoadComplete = engine::whileAlive(*this, [](InGameScene& scene, const std::string& adUnitId) {
        scene.sendScript(scriptCall(page::kAdLoadCallback, {adUnitId, "0", ""}));
    });
    // Both load results use the same page function; the second argument tells them apart, "0" for
    // loaded and "1" for failed, with the message third.
    ads.cbAdLoadFailed = engine::whileAlive(*this, [](InGameScene& scene, const std::string& adUnitId, const std::string& msg) {
        scene.sendScript(scriptCall(page::kAdLoadCallback, {adUnitId, "1", msg}));
    });
    ads.cbAdShowComplete = engine::whileAlive(*this, [](InGameScene& scene, const std::string& adUnitId, const std::string& impressionData) {
        scene.sendScript(scriptCall(page::kAdShowCallback, {adUnitId, "0", impressionData}));
    });
    // A failed show puts the error text where a completed one has "0". For unit "a" and error
    // "busy" the page gets "a", "busy" and an empty text.
    ads.cbAdShowFailed = engine::whileAlive(*this, [](InGameScene& scene, const std::string& adUnitId, const std::string& err) {
        scene.sendScript(scriptCall(page::kAdShowCallback, {adUnitId, err, ""}));
    });
    // Expiry is reported through the show function rather than the load one, with "-10" in the
    // result position.
    ads.cbAdExpired = engine::whileAlive(*this, [](InGameScene& scene, const std::string& adUnitId) {
        scene.sendScript(scriptCall(page::kAdShowCallback, {adUnitId, "-10", ""}));
    });
}

} // namespace vantrel
