// The Facebook sign-in of LoginManager: the SDK's start, the silent token refresh and the
// interactive login.

#include "app/common/login/LoginManager.hpp"

#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/facebook/FacebookSdk.hpp"

#include <exception>

namespace vantrel {

void LoginManager::InitCallBack()
{
    sdk::FacebookSdk* facebook = sdk::facebookOrNull();
    const bool initialized = facebook && facebook->isInitialized();
    if (initialized)
        facebook->activateApp();
    if (!initialized)
        PopupManager::Instance().ShowPopup_Error(kFacebookInitFailed, kConfirm, nullptr);
    autoLogin();
}

void LoginManager::OnHideArdo(bool isGameShow)
{
    runtime().setTimeScale(isGameShow ? 1.0 : 0.0);
}

void LoginManager::RefreshCallback(const sdk::FacebookRefreshResult& result)
{
    bool stillLoggedIn = false;
    try {
        stillLoggedIn = sdk::facebook().isLoggedIn();
        if (stillLoggedIn) {
            // A refresh without a token keeps the stored one.
            if (result.accessToken)
                engine::prefs().setString(LOGIN_FB_ATOKEN_KEY, result.accessToken->tokenString);
            setLoginInfo(Environment::ACCOUNTSITE_TYPE_FACEBOOK);
            loginComplete();
        }
    } catch (...) {
        try {
            setLoginInfo(Environment::ACCOUNTSITE_TYPE_AOS_GUEST);
            loginComplete();
        } catch (...) {
            // Nothing further to fall back on; the SDK's dispatch must not be torn down by it.
        }
        return;
    }
    if (!stillLoggedIn)
        silentLoginStopped();
}

void LoginManager::OnClickFacebookLogin()
{
    loginDialogShow = true;
    try {
        sdk::facebook().logInWithReadPermissions(kFacebookReadPermissions,
            [](const sdk::FacebookLoginResult& result) { LoginManager::Instance().AuthCallback(result); });
    } catch (const std::exception& e) {
        loginDialogShow = false;
        // Later, as a result would come: the caller installs its failure callback after this call.
        startTask(failNextFrame(e.what()));
    }
}

void LoginManager::AuthCallback(const sdk::FacebookLoginResult& result)
{
    loginDialogShow = false;
    if (!result.error.empty()) {
        loginFailed(result.error);
        return;
    }
    if (facebookLoggedIn()) {
        startTask(FacebookLogin(result.accessToken, result.authenticationToken));
        return;
    }
    loginFailed(kUserCancelledLogin);
}

engine::Task LoginManager::FacebookLogin(std::optional<sdk::FacebookAccessToken> token,
                                         std::optional<sdk::FacebookAuthenticationToken> oidc_token)
{
    // The result's token is what is waited on; it is given up on rather than waited on forever.
    // Unscaled time, as the SDK's own interface may hold the time scale at 0.
    double giveUpAt = runtime().time().unscaledTime + kAccessTokenWaitSeconds;
    while (!token || token->tokenString.empty()) {
        if (runtime().time().unscaledTime >= giveUpAt) {
            loginFailed(kNoAccessToken);
            co_return;
        }
        co_await engine::NextFrame();
    }
    std::string oidc = oidc_token ? oidc_token->tokenString : "";

    sdk::FacebookAccessToken current = *token;
    if (sdk::FacebookSdk* facebook = sdk::facebookOrNull())
        if (auto sdkToken = facebook->currentAccessToken())
            current = *sdkToken;

    if (linkTempInfo.linking) {
        linkTempInfo.account_id = current.userId;
        linkTempInfo.platform_token = current.tokenString;
        linkTempInfo.platform_oidc_token = oidc;
    } else {
        try {
            auto& store = engine::prefs();
            store.setString(LOGIN_FBID_KEY, current.userId);
            store.setString(LOGIN_FB_ATOKEN_KEY, current.tokenString);
            store.setString(LOGIN_FB_OIDCTOKEN_KEY, oidc);
            setLoginInfo(Environment::ACCOUNTSITE_TYPE_FACEBOOK);
        } catch (const std::exception& error) {
            // A login the device cannot keep still ends, or the page would wait for it forever.
            FirebaseManager::RecordNonFatal(error);
            loginFailed(kLoginNotStored);
            co_return;
        }
    }
    loginComplete();
}

void LoginManager::OnClickFacebookLogout()
{
    facebookLogOut();
}

} // namespace vantrel
