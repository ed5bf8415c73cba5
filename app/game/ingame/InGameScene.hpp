#pragma once

#include "engine/Component.hpp"
#include "engine/Task.hpp"
#include "sdk/push/PushSdk.hpp"
#include "sdk/webview/WebView.hpp"

#include <memory>
#include <string>
#include <vector>

namespace engine {
class Object;
}

namespace sdk {
class WebViewObject;
struct FacebookGraphResult;
} // namespace sdk

namespace vantrel {

class AppTrackingTransparencyPopup;

// The game scene: shows the game page full-screen in its web view, answers the page's
// commands, and connects the services' result slots to the page.
class InGameScene : public engine::Component {
public:
    static constexpr const char* kNetworkErrorText = "Please check your network connection.";
    static constexpr const char* kConfirm = "CONFIRM";
    // The non-fatal record of a game page whose origin the bridge does not trust; the origin follows.
    static constexpr const char* kUntrustedGamePage = "the game page ended on an untrusted origin: ";
    // How long the page waits for the store before the scene gives up, in game seconds.
    static constexpr double kStoreInitWaitSeconds = 30.0;
    static constexpr const char* kWebViewObjectName = "WebView";
    static constexpr const char* kFacebookGraphBaseUrl = "https://graph.facebook.com/";
    static constexpr const char* kProfileQuery = "/me?fields=id,name,picture.type(large)";
    static constexpr const char* kStartLoginUdidParam = "udid";
    // What "sharelink" shares: the game's page on Facebook's games site and its picture.
    static constexpr const char* kShareLinkContentUrl = "https://fb.gg/play/vantrel";
    static constexpr const char* kShareLinkPictureUrl = "https://game.vantrel.example/share/vantrel_share.png";
    static constexpr const char* kShareLinkTitle = "Vantrel!";
    static constexpr const char* kShareLinkDescription = "share test";

    // None after closeWebView.
    sdk::WebView* webView = nullptr;
    // The loading indicator placed with the scene; may be absent.
    engine::Object* objLoading = nullptr;
    // The tracking-permission prompt placed with the scene; unused on Android.
    AppTrackingTransparencyPopup* ATTPopup = nullptr;
    std::string m_UID;

    // --- The game page host.
    void gotoInGame();
    void gotoShowUrl(const std::string& url, std::vector<std::string> info);
    engine::Task _gotoShowUrl(std::string url, std::vector<std::string> info);
    void setLoading(bool active);
    void closeWebView();
    void OnGamePageLoaded(sdk::WebView& view, int statusCode, const std::string& url);
    void OnGamePageLoadError(sdk::WebView& view, int error, const std::string& message,
                             const sdk::WebViewErrorPayload& payload);
    void OnGamePageShown();
    void showFacebookInfo();
    // Closes the web view and offers the way back to the splash scene.
    void showNetworkError();

    // --- The command bridge.
    void setWebviewToArdoMessage();
    void OnGamePageMessage(sdk::WebView& view, const sdk::WebViewMessage& message);

    // --- Script calls into the page. Each is dropped when there is no web view.
    void sendScript(std::string script);
    void ReqArdoToWebMsg(const std::string& key, const std::string& value);
    void OnATWPurchaseResult(const std::string& ticket, const std::string& productInfo);
    void OnATWPurchaseFailed(const std::string& productID, const std::string& reason);
    void OnATWRestorePurchase(bool result);
    void unfinishedPurchasesCallback(const std::string& result);
    void finishPurchaseCallback(const std::string& result);
    void PurchaseAppReady(bool ready);
    void OnPurchaseReady();
    void OnResultAppReview(const std::string& error);
    void OneSignal_permissionObserver(sdk::PushPermission cur, sdk::PushPermission prev);
    void callbackFriends(const sdk::FacebookGraphResult& result);
    void DisplayProfilePicture(const std::string& pic_url);
    void loginFailed(const std::string& error);
    // Fills the advert service's five slots with the advert notices.
    void setAdEvent();

protected:
    void onStart() override;
    void onUpdate() override;
    double nextUpdateIn() const override;
    void onPause(bool paused) override;
    void onDestroy() override;

private:
    void startScene();
    void chooseUid();
    void connectServiceSlots();
    void subscribePageEvents();
    void onNotificationOpened(const sdk::PushOpenedResult& result);
    void unsubscribeOpenedHandler();
    void onProfile(const sdk::FacebookGraphResult& result);

    sdk::WebViewObject* m_webViewObject = nullptr;
    std::weak_ptr<engine::Component> m_webViewAlive;
    sdk::PushSdk* m_push = nullptr;
    sdk::PushSdk::HandlerId m_permissionObserver = 0;
    sdk::PushSdk* m_openedPush = nullptr;
    sdk::PushSdk::HandlerId m_openedHandler = 0;
    bool m_openedSubscribed = false;
    // The network popup while it is up.
    std::weak_ptr<engine::Component> m_networkPopup;
};

} // namespace vantrel
