/*
 * Chooses and completes a login from the credentials in the PrefStore, and keeps those credentials
 * and Environment::loginInfo in step. LoginStart leads to autoLogin, at once or after the Facebook
 * SDK has started, and autoLogin picks a provider, the guest login or the login page. A completed
 * login first goes through setLoginInfo, which fills the record from the store and clears other
 * providers' credentials, and then through loginComplete. Outcomes leave through the callback
 * slots, so a scene has to install its callbacks before the outcome arrives. The rest handles the
 * device id, the wipe of the account data and the notification prompt.
 */
#include "app/common/login/LoginManager.hpp"

#include "app/common/config/Environment.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/facebook/FacebookSdk.hpp"
#include "sdk/push/PushSdk.hpp"
#include "engine/Uuid.hpp"

#include <cstdio>
#include <random>

namespace vantrel {

namespace {

// Both parameters are taken by value: the coroutine goes on after promtOneSinalAsync has returned,
// when references to its arguments would dangle.
engine::Task answerPermissionPrompt(std::shared_ptr<sdk::PushPromptOperation> prompt,
                                    std::function<void(const std::string&)> webView)
{
    sdk::PushPromptAnswer answer = co_await engine::awaitOp(prompt);
    // An error instead of an answer tells the page nothing.
    if (!answer.state || !webView)
        co_return;
    webView(std::string("notificationPermissionChangedCallback('") + sdk::pushPermissionName(*answer.state) + "');");
}

} // namespace

void LoginManager::Init()
{
    cbLoginComplete = nullptr;
}

// Slots are copied before the call: a callback may install its successor.
void LoginManager::loginComplete()
{
    // An empty slot drops the outcome silently; the same holds for the other two.
    if (Callback cb = cbLoginComplete)
        cb();
}

void LoginManager::loginFailed(const std::string& error)
{
    if (Callback2 cb = cbLoginFailed)
        cb(error);
}

void LoginManager::loginReq()
{
    if (Callback cb = cbLoginReq)
        cb();
}

// Without a Facebook SDK this answers false instead of failing, so credentials can be cleared
// before the SDK exists.
bool LoginManager::facebookLoggedIn() const
{
    sdk::FacebookSdk* facebook = sdk::facebookOrNull();
    return facebook && facebook->isLoggedIn();
}

void LoginManager::facebookLogOut()
{
    if (sdk::FacebookSdk* facebook = sdk::facebookOrNull())
        facebook->logOut();
}

void LoginManager::LoginStart()
{
    sdk::FacebookSdk* facebook = sdk::facebookOrNull();
    if (facebook && facebook->isInitialized()) {
        autoLogin();
        return;
    }
    try {
        sdk::facebook().init([] { LoginManager::Instance().InitCallBack(); },
            [](bool isGameShown) { LoginManager::Instance().OnHideArdo(isGameShown); });
    } catch (...) {
        // An SDK that cannot even start counts as a failed start: the popup, then the silent login.
        InitCallBack();
    }
}

// The first match wins: a Facebook session with a stored id, then a stored Apple id, then a known
// guest. With neither provider matching, a stored UID and existUser 1 lead to the guest login; the
// same UID with existUser 0 leads to the login page.
void LoginManager::autoLogin()
{
    try {
        auto& store = engine::prefs();
        int32_t existUser = store.getInt(Environment::KEY_EXIST_USER, 0);
        if (sdk::facebook().isLoggedIn() && !store.getString(LOGIN_FBID_KEY).empty()) {
            sdk::facebook().refreshCurrentAccessToken(
                [](const sdk::FacebookRefreshResult& result) { LoginManager::Instance().RefreshCallback(result); });
        } else if (!store.getString(LOGIN_APPLEID_KEY).empty()) {
            // True means the answer comes later through the Apple callbacks. On false no callback
            // will follow, so the login page has to be requested here or the launch would keep
            // waiting.
            if (!startAppleCredentialCheck())
                silentLoginStopped();
        } else if (existUser == 1 && !store.getString(LOGIN_UID_KEY).empty()) {
            OnClickGuestLogin();
        } else {
            loginReq();
        }
    } catch (...) {
        // Any failure of the decision, the login-page callback's own included, ends at the
        // login page; a second failure there is the caller's.
        loginReq();
    }
}

void LoginManager::OnClickGuestLogin()
{
    // The record is filled first because the completion callback may read it.
    setLoginInfo(Environment::ACCOUNTSITE_TYPE_AOS_GUEST);
    loginComplete();
}

// Tokens are read from the store, so a provider's sign-in must have saved them before this call.
void LoginManager::setLoginInfo(const std::string& account_site)
{
    auto& store = engine::prefs();
    LoginInfo& info = Environment::loginInfo;
    info.account_site = account_site;
    info.audid = getAUDID();
    info.platform_token = "";
    if (account_site == Environment::ACCOUNTSITE_TYPE_FACEBOOK) {
        info.platform_token = store.getString(LOGIN_FB_ATOKEN_KEY);
        info.platform_oidc_token = store.getString(LOGIN_FB_OIDCTOKEN_KEY);
    } else if (account_site == Environment::ACCOUNTSITE_TYPE_APPLE) {
        info.platform_token = store.getString(LOGIN_APPLE_ATOKEN_KEY);
    } else if (account_site == Environment::ACCOUNTSITE_TYPE_LINE) {
        info.platform_token = store.getString(LOGIN_LINE_ATOKEN_KEY);
    }
    // Runs after the tokens were read and skips the chosen site, whose credentials must survive
    // for the next silent login. A guest matches none of the three, so initAccountSite is called
    // for each.
    for (const std::string* other : {&Environment::ACCOUNTSITE_TYPE_FACEBOOK, &Environment::ACCOUNTSITE_TYPE_APPLE,
             &Environment::ACCOUNTSITE_TYPE_LINE})
        if (*other != account_site)
            initAccountSite(*other);
}

void LoginManager::initAccountSite(const std::string& account_site)
{
    auto& store = engine::prefs();
    if (account_site == Environment::ACCOUNTSITE_TYPE_FACEBOOK) {
        // A pending restart merge of the Facebook account needs its credentials afterwards.
        if (linkTempInfo.restart_merge_account == Environment::ACCOUNTSITE_TYPE_FACEBOOK)
            return;
        store.deleteKey(LOGIN_FBID_KEY);
        store.deleteKey(LOGIN_FB_ATOKEN_KEY);
        store.deleteKey(LOGIN_FB_OIDCTOKEN_KEY);
        if (facebookLoggedIn())
            facebookLogOut();
    } else if (account_site == Environment::ACCOUNTSITE_TYPE_APPLE) {
        // AppleUserIdKey stays, but autoLogin tests LOGIN_APPLEID_KEY first, so deleting this key
        // is enough to end the silent Apple login.
        store.deleteKey(LOGIN_APPLEID_KEY);
        store.deleteKey(LOGIN_APPLE_ATOKEN_KEY);
        store.deleteKey(LOGIN_APPLENAME_KEY);
    }
}

std::string LoginManager::getAUDID()
{
    auto& store = engine::prefs();
    // The id is fixed on first use. That matters most for the random one, which could not be
    // obtained again if the key were deleted.
    if (!store.hasKey(LOGIN_AUDID_KEY)) {
        std::string id = runtime().device().uniqueIdentifier;
        if (id.empty())
            id = engine::randomUuid(); // a device that reports no identifier of its own
        store.setString(LOGIN_AUDID_KEY, id);
    }
    return store.getString(LOGIN_AUDID_KEY);
}

// Leaves LOGIN_AUDID_KEY and AppleUserIdKey in place, so the device keeps its identity across a
// wipe. Unlike initAccountSite, it does not spare Facebook credentials for a pending restart
// merge.
void LoginManager::deleteAccountData()
{
    auto& store = engine::prefs();
    for (const std::string* key : {&LOGIN_UID_KEY, &LOGIN_FBID_KEY, &LOGIN_FB_ATOKEN_KEY, &LOGIN_FB_OIDCTOKEN_KEY,
             &LOGIN_APPLEID_KEY, &LOGIN_APPLE_ATOKEN_KEY, &LOGIN_APPLENAME_KEY, &LOGIN_LINEID_KEY,
             &LOGIN_LINE_ATOKEN_KEY})
        store.deleteKey(*key);
    if (facebookLoggedIn())
        facebookLogOut();
}

// Returns without waiting for the player. If the prompt cannot be started, the page gets no
// callback.
void LoginManager::promtOneSinalAsync(std::function<void(const std::string& script)> webView)
{
    std::shared_ptr<sdk::PushPromptOperation> prompt;
    try {
        prompt = sdk::push().promptForPushNotifications();
    } catch (...) {
        return;
    }
    if (!prompt)
        return;
    // The service outlives the scenes, so the wait survives a scene change.
    Instance().startTask(answerPermissionPrompt(std::move(prompt), std::move(webView)));
}

void LoginManager::onPause(bool paused)
{
    // Back in front with the Facebook dialog still open: it was left without a result.
    if (!paused && loginDialogShow) {
        // Time runs again before the failure callback is called, so whatever that starts is not
        // held at a stopped clock.
        runtime().setTimeScale(1);
        loginFailed("");
    }
}

// The slot is read after the wait, so a callback installed in the meantime receives the error. The
// text is held by value because the caller has returned by then.
engine::Task LoginManager::failNextFrame(std::string error)
{
    co_await engine::NextFrame();
    loginFailed(error);
}

} // namespace vantrel
