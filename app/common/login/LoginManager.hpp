#pragma once

#include "app/common/config/LoginInfo.hpp"
#include "app/common/core/ComponentSingleton.hpp"
#include "app/common/login/LoginKeys.hpp"
#include "engine/Task.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {
class AppleSdk;
struct AppleCredential;
struct AppleAuthorizationError;
enum class AppleCredentialState : int;
struct FacebookAccessToken;
struct FacebookAuthenticationToken;
struct FacebookLoginResult;
struct FacebookRefreshResult;
class WebView;
class WebViewMessage;
} // namespace sdk

namespace vantrel {

// The scratch record of an account linkage and of a restart merge.
struct LinkTempInfo {
    std::string account_id;
    std::string account_site;
    std::string audid;
    std::string platform_token;
    std::string platform_oidc_token;
    std::string appleUserName;
    // While true, a Facebook or Apple sign-in fills this record instead of the stored keys.
    bool linking = false;
    bool restart_merge = false;
    std::string restart_merge_account;
};

// The account service: the stored credentials, the silent login at launch, the provider
// sign-ins and the current login record (Environment::loginInfo). It shows nothing itself;
// outcomes go through the three slots that the scenes install.
class LoginManager : public ComponentSingleton<LoginManager> {
public:
    using Callback = std::function<void()>;
    using Callback2 = std::function<void(const std::string& error)>;

    static inline const std::string& LOGIN_UID_KEY = LoginKeys::LOGIN_UID_KEY;
    static inline const std::string& LOGIN_FBID_KEY = LoginKeys::LOGIN_FBID_KEY;
    static inline const std::string& LOGIN_FB_ATOKEN_KEY = LoginKeys::LOGIN_FB_ATOKEN_KEY;
    static inline const std::string& LOGIN_FB_OIDCTOKEN_KEY = LoginKeys::LOGIN_FB_OIDCTOKEN_KEY;
    static inline const std::string& LOGIN_APPLEID_KEY = LoginKeys::LOGIN_APPLEID_KEY;
    static inline const std::string& LOGIN_APPLE_ATOKEN_KEY = LoginKeys::LOGIN_APPLE_ATOKEN_KEY;
    static inline const std::string& LOGIN_APPLENAME_KEY = LoginKeys::LOGIN_APPLENAME_KEY;
    static inline const std::string& LOGIN_LINEID_KEY = LoginKeys::LOGIN_LINEID_KEY;
    static inline const std::string& LOGIN_LINE_ATOKEN_KEY = LoginKeys::LOGIN_LINE_ATOKEN_KEY;
    static inline const std::string& LOGIN_AUDID_KEY = LoginKeys::LOGIN_AUDID_KEY;
    static inline const std::string& AppleUserIdKey = LoginKeys::AppleUserIdKey;

    static inline const std::vector<std::string> kFacebookReadPermissions = {
        "gaming_profile", "user_friends", "gaming_user_picture"};
    static constexpr const char* kUserCancelledLogin = "user cancelled login";
    static constexpr const char* kFacebookInitFailed = "Failed init the facebook SDK";
    static constexpr const char* kConfirm = "CONFIRM";
    // Where the platform has no Sign in with Apple (the desktop), a request fails with this.
    static constexpr const char* kAppleUnavailable = "Sign in with Apple is not available on this device";
    // A Facebook login whose access token stays empty gives up after this much frame time.
    static constexpr double kAccessTokenWaitSeconds = 5.0;
    static constexpr const char* kNoAccessToken = "no access token";
    // A sign-in whose credentials the device refused to store.
    static constexpr const char* kLoginNotStored = "login could not be stored";

    Callback cbLoginComplete;
    Callback2 cbLoginFailed;
    Callback cbLoginReq;
    bool loginDialogShow = false;
    // The launch sequence's flag; kept here because this service outlives the scenes.
    bool IsFirstLaunch = false;
    LinkTempInfo linkTempInfo;
    // Null where the platform has no Sign in with Apple.
    sdk::AppleSdk* _appleAuthManager = nullptr;

    // Empties cbLoginComplete.
    void Init();
    // The silent login: at once when the Facebook SDK is up, otherwise once it has started.
    void LoginStart();
    void autoLogin();
    void OnClickGuestLogin();
    void setLoginInfo(const std::string& account_site);
    void initAccountSite(const std::string& account_site);
    std::string getAUDID();
    void deleteAccountData();
    bool IsTrackingEnabled() const { return true; }

    // Asks the push service for notification permission and, once the player has answered,
    // calls notificationPermissionChangedCallback with the state's name through webView
    // (which evaluates a script text in the page that asked).
    static void promtOneSinalAsync(std::function<void(const std::string& script)> webView);

    // The page-message handler of the login page and the game page ("applogin" and
    // "accountlinkage"); every scene subscribes it first. Replies go to webView. A message
    // without an argument its command reads throws MissingArgument, which ends the message;
    // so does one whose argument the command must not take (RejectedArgument).
    static void MessageReceivedDelegate(sdk::WebView& webView, const sdk::WebViewMessage& message);
    // The paths that handler runs for a scheme, in table order; none for other schemes.
    static std::vector<std::string_view> pageCommandPaths(std::string_view scheme);

    // Facebook.
    void InitCallBack();
    void OnHideArdo(bool isGameShow);
    void RefreshCallback(const sdk::FacebookRefreshResult& result);
    void OnClickFacebookLogin();
    void AuthCallback(const sdk::FacebookLoginResult& result);
    engine::Task FacebookLogin(std::optional<sdk::FacebookAccessToken> token,
                               std::optional<sdk::FacebookAuthenticationToken> oidc_token);
    void OnClickFacebookLogout();

    // Sign in with Apple.
    void OnClickSignInWithApple(bool bAutoLogin);
    void InitializeLoginMenu();
    void CheckCredentialStatusForUserId(const std::string& appleUserId);

protected:
    void onStart() override;
    void onUpdate() override;
    double nextUpdateIn() const override;
    void onPause(bool paused) override;

private:
    void loginComplete();
    void loginFailed(const std::string& error);
    void loginReq();
    // A silent login that found nothing to complete sends the player to the login page,
    // rather than leaving the launch waiting on the splash.
    void silentLoginStopped() { loginReq(); }

    bool facebookLoggedIn() const;
    void facebookLogOut();

    // Null where the platform has no Sign in with Apple; otherwise created on first need.
    sdk::AppleSdk* ensureAppleService();
    // The synchronous part of the Apple credential check; false when it stopped there.
    bool startAppleCredentialCheck();
    void onAppleCredential(const sdk::AppleCredential& credential);
    void onAppleError(const sdk::AppleAuthorizationError& error);
    void onAppleCredentialState(sdk::AppleCredentialState state);
    void onAppleCredentialStateError(const sdk::AppleAuthorizationError& error);
    engine::Task failNextFrame(std::string error);

    // The commands of MessageReceivedDelegate (LoginManagerProtocol.cpp).
    struct PageProtocol;
};

} // namespace vantrel
