// Sign in with Apple for LoginManager: the sign-in, the stored-credential check and the
// per-frame pumping of the Apple service. The desktop has no Apple service.

#include "app/common/login/LoginManager.hpp"

#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/apple/AppleSdk.hpp"

#include <limits>

namespace vantrel {

namespace {

// Runs from the Apple service's pumping, inside a frame: a refused delete is recorded and the
// flow goes on. The stale id costs one more credential check at the next launch.
void forgetAppleUser()
{
    try {
        engine::prefs().deleteKey(LoginKeys::AppleUserIdKey);
    } catch (const std::exception& error) {
        FirebaseManager::RecordNonFatal(error);
    }
}

} // namespace

sdk::AppleSdk* LoginManager::ensureAppleService()
{
    if (!_appleAuthManager)
        _appleAuthManager = sdk::apple();
    return _appleAuthManager;
}

void LoginManager::onStart()
{
    ensureAppleService();
}

void LoginManager::onUpdate()
{
    if (_appleAuthManager)
        _appleAuthManager->update();
}

double LoginManager::nextUpdateIn() const
{
    return _appleAuthManager ? 0 : std::numeric_limits<double>::infinity();
}

void LoginManager::OnClickSignInWithApple(bool bAutoLogin)
{
    (void)bAutoLogin;
    sdk::AppleSdk* apple = ensureAppleService();
    if (!apple) {
        // Reported on the next frame, as a sign-in result would be: the page's failure
        // callback is installed right after this call.
        startTask(failNextFrame(kAppleUnavailable));
        return;
    }
    sdk::AppleLoginArgs args;
    args.options = sdk::AppleLoginOption::IncludeFullName | sdk::AppleLoginOption::IncludeEmail;
    apple->loginWithAppleId(
        args, [](const sdk::AppleCredential& credential) { LoginManager::Instance().onAppleCredential(credential); },
        [](const sdk::AppleAuthorizationError& error) { LoginManager::Instance().onAppleError(error); });
}

void LoginManager::onAppleCredential(const sdk::AppleCredential& credential)
{
    if (!credential.appleId)
        return;
    const sdk::AppleIdCredential& apple = *credential.appleId;
    std::string name;
    if (apple.fullName)
        name = apple.fullName->givenName.value_or("") + apple.fullName->familyName.value_or("");
    std::string token;
    if (apple.identityToken)
        token.assign(apple.identityToken->begin(), apple.identityToken->end());

    try {
        auto& store = engine::prefs();
        store.setString(AppleUserIdKey, apple.user);
        if (linkTempInfo.linking) {
            linkTempInfo.account_id = apple.user;
            linkTempInfo.platform_token = token;
            linkTempInfo.appleUserName = name;
        } else {
            store.setString(LOGIN_APPLEID_KEY, apple.user);
            store.setString(LOGIN_APPLE_ATOKEN_KEY, token);
            store.setString(LOGIN_APPLENAME_KEY, name);
            setLoginInfo(Environment::ACCOUNTSITE_TYPE_APPLE);
        }
    } catch (const std::exception& error) {
        // A sign-in the device cannot keep still ends, or the page would wait for it forever.
        FirebaseManager::RecordNonFatal(error);
        loginFailed(kLoginNotStored);
        return;
    }
    loginComplete();
}

void LoginManager::onAppleError(const sdk::AppleAuthorizationError& error)
{
    if (error.code == sdk::AppleAuthorizationErrorCode::Canceled)
        loginFailed(kUserCancelledLogin);
    else
        loginFailed(error.text);
}

void LoginManager::InitializeLoginMenu()
{
    if (!startAppleCredentialCheck())
        silentLoginStopped();
}

bool LoginManager::startAppleCredentialCheck()
{
    sdk::AppleSdk* apple = ensureAppleService();
    if (!apple)
        return false;
    apple->setCredentialsRevokedCallback([](const std::string&) { forgetAppleUser(); });
    auto& store = engine::prefs();
    if (!store.hasKey(AppleUserIdKey))
        return false;
    CheckCredentialStatusForUserId(store.getString(AppleUserIdKey));
    return true;
}

void LoginManager::CheckCredentialStatusForUserId(const std::string& appleUserId)
{
    sdk::AppleSdk* apple = ensureAppleService();
    if (!apple)
        return;
    apple->getCredentialState(
        appleUserId, [](sdk::AppleCredentialState state) { LoginManager::Instance().onAppleCredentialState(state); },
        [](const sdk::AppleAuthorizationError& error) { LoginManager::Instance().onAppleCredentialStateError(error); });
}

void LoginManager::onAppleCredentialState(sdk::AppleCredentialState state)
{
    switch (state) {
    case sdk::AppleCredentialState::Authorized:
        setLoginInfo(Environment::ACCOUNTSITE_TYPE_APPLE);
        loginComplete();
        return;
    case sdk::AppleCredentialState::Revoked:
    case sdk::AppleCredentialState::NotFound:
        forgetAppleUser();
        break;
    case sdk::AppleCredentialState::Transferred:
        break;
    }
    silentLoginStopped();
}

void LoginManager::onAppleCredentialStateError(const sdk::AppleAuthorizationError& error)
{
    // The player reads why, then reaches the login page: loading it at once would take the
    // popup away with the splash scene.
    PopupManager::Instance().ShowPopup_Common(sdk::appleErrorCodeName(error.code) + "\r\n" + error.text, kConfirm,
        [] { LoginManager::Instance().silentLoginStopped(); });
}

} // namespace vantrel
