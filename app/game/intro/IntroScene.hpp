#pragma once

#include "engine/Component.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Object;
}

namespace sdk {
class WebView;
class WebViewObject;
class WebViewMessage;
struct WebViewErrorPayload;
} // namespace sdk

namespace vantrel {

class AppTrackingTransparencyPopup;

// The login scene: the login page "/AppLogin.html" full-screen in a web view, whose
// "applogin" messages go to the login service and then to this scene. A pending restart
// merge skips the page and signs in as a guest straight away.
class IntroScene : public engine::Component {
public:
    static constexpr const char* kNetworkError = "Please check your network connection.";
    static constexpr const char* kConfirm = "CONFIRM";
    static constexpr double kShowSeconds = 0.4;

    // Set by the layout.
    engine::Object* objLoading = nullptr;
    AppTrackingTransparencyPopup* ATTPopup = nullptr;

    // The login page's view; null before the start, in the restart-merge start, and once the
    // page has failed or the scene is gone.
    sdk::WebView* webView() const;
    sdk::WebViewObject* webViewObject() const;

    // The login page's address on the current game host, with its query.
    static std::string loginPageUrl();

    // The "applogin" paths this scene's own handler acts on, after the login service's.
    static std::vector<std::string_view> pageCommandPaths();

    // Opens url with the extra texts appended in pairs as "&first=second".
    void gotoShowUrl(const std::string& url, const std::vector<std::string>& info);
    void setLoading(bool active);

    // Controls a layout may bind.
    void OnClickFacebookLogin();
    void OnClickFacebookLogout();
    void OnClickSignInWithApple();
    void changeSceneInGame();
    void OnCloseATTNoti() {}

protected:
    void onStart() override;
    void onDestroy() override;

private:
    void startRestartMerge();
    void createWebView();
    void setWebviewToArdoMessage(sdk::WebView& view);
    void onPageFinished(int statusCode);
    void onLoadingError();
    void onMessage(const sdk::WebViewMessage& message);
    void showPage();
    void pageFailed();
    void destroyWebView();
    // loginFailed('<error>') in the login page, if it is still there.
    void reportLoginFailed(const std::string& error);

    struct PageCommand {
        std::string_view path;
        void (*run)(IntroScene& scene);
    };
    static const PageCommand kPageCommands[3];

    std::weak_ptr<engine::Component> m_webViewObject; // an sdk::WebViewObject
};

} // namespace vantrel
