// The login page protocol of LoginManager: the "applogin" and "accountlinkage" messages of
// the login page and the game page, and the replies into the page that sent them.

#include "app/common/LoginManager.hpp"

#include "app/common/Environment.hpp"
#include "app/common/LanguageTag.hpp"
#include "app/common/NativeUtil.hpp"
#include "app/common/page/AppCommands.hpp"
#include "app/game/common/MessageArgs.hpp"
#include "app/game/common/PageContract.hpp"
#include "app/game/common/ScriptCall.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/push/PushSdk.hpp"
#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewProcess.hpp"

#include <exception>

namespace vantrel {

namespace {

// Evaluates scripts in the page of one web view, found by its id when a later answer comes;
// by then the view may be gone, and the answer is dropped.
std::function<void(const std::string&)> pageOf(const sdk::WebView& webView)
{
    return [id = webView.id()](const std::string& script) {
        if (sdk::WebView* view = sdk::findWebView(id))
            view->evaluateJavaScript(script);
    };
}

void openScene(const char* name)
{
    engine::Runtime::current().loadScene(name);
}

bool isMergeAccount(const std::string& site)
{
    return site == Environment::ACCOUNTSITE_TYPE_FACEBOOK || site == Environment::ACCOUNTSITE_TYPE_APPLE
        || site == Environment::ACCOUNTSITE_TYPE_LINE;
}

} // namespace

void LoginManager::MessageReceivedDelegate(sdk::WebView& webView, const sdk::WebViewMessage& message)
{
    LoginManager& self = Instance();
    LinkTempInfo& link = self.linkTempInfo;
    auto& store = engine::prefs();
    const std::string& path = message.path;

    if (message.scheme == page::kSchemeAppLogin) {
        if (path == "req_login") {
            const std::string& type = arg(message, "type");
            const std::string& restart = arg(message, "restart");
            if (type.empty())
                return;
            link.linking = false;
            // A guest login completes inside this call, through the callback installed before
            // the message; the ones below serve the provider sign-ins and the next login.
            if (type == "facebook")
                self.OnClickFacebookLogin();
            else if (type == "apple")
                self.OnClickSignInWithApple(false);
            else if (type == "guest")
                self.OnClickGuestLogin();
            if (restart == "1")
                self.cbLoginComplete = [] { openScene("SplashScene"); };
            self.cbLoginFailed = [reply = pageOf(webView)](const std::string& error) {
                reply(scriptCall(page::kLoginFailed, {error}));
            };
        } else if (path == "automerge") {
            const std::string& type = arg(message, "type");
            if (!isMergeAccount(type))
                return;
            link.restart_merge_account = type;
            link.restart_merge = true;
            self.cbLoginComplete = [] { openScene("InGameScene"); };
            openScene("IntroScene");
        } else if (path == "setLanguage") {
            const std::string& lang = arg(message, "lang");
            if (lang.empty())
                return;
            // The language goes into every later login page address as it stands: a long
            // value locks the player out of the page (HTTP 414), "&" or "#" splits it.
            if (!isLanguageTag(lang))
                throw RejectedArgument(message, "lang");
            store.setString(Environment::KEY_LANGUAGE, lang);
        } else if (path == "opensetting") {
            NativeUtil::OpenSetting();
        } else if (path == "goto_scene") {
            const std::string& scene = arg(message, "scene");
            if (!scene.empty())
                engine::Runtime::current().loadScene(scene);
        } else if (path == "openurl") {
            page::openUrl(arg(message, "url"));
        } else if (path == "cacheclear") {
            webView.cleanCache();
        } else if (path == "reload") {
            webView.reload();
        } else if (path == "close") {
            page::closeApp();
        } else if (path == "att_status") {
            webView.evaluateJavaScript(scriptCall(page::kAttStatus, {self.IsTrackingEnabled() ? "1" : "0"}));
        } else if (path == "appleDeviceNotificationPermissionStatus") {
            std::string name;
            try {
                name = sdk::pushPermissionName(sdk::push().permission());
            } catch (const std::exception&) {
                // Without an answer from the push service the page is told nothing.
                return;
            }
            webView.evaluateJavaScript(scriptCall(page::kNotificationPermissionStatus, {name}));
        } else if (path == "PromptForPushNotifications") {
            promtOneSinalAsync(pageOf(webView));
        }
        return;
    }

    if (message.scheme != page::kSchemeAccountLinkage)
        return;

    if (path == "linkage") {
        const std::string& type = arg(message, "type");
        if (type.empty())
            return;
        auto reply = pageOf(webView);
        self.cbLoginFailed = [reply](const std::string& error) { reply(scriptCall(page::kLoginFailed, {error})); };
        // The completion reads the record when it runs: a sign-in fills it first.
        auto linkageComplete = [reply](const std::string& site) {
            return [reply, site] {
                const LinkTempInfo& info = Instance().linkTempInfo;
                reply(scriptCall(page::kAccountLinkageLoginComplete,
                                {info.account_id, site, info.platform_token, info.platform_oidc_token}));
            };
        };
        if (type == "Facebook") {
            link.account_id = store.getString(LOGIN_FBID_KEY);
            link.platform_token = store.getString(LOGIN_FB_ATOKEN_KEY);
            link.platform_oidc_token = store.getString(LOGIN_FB_OIDCTOKEN_KEY);
            self.cbLoginComplete = linkageComplete(Environment::ACCOUNTSITE_TYPE_FACEBOOK);
            link.linking = true;
            // After a restart merge the kept Facebook login is handed over as it is.
            if (link.restart_merge && self.facebookLoggedIn() && !store.getString(LOGIN_FBID_KEY).empty())
                self.loginComplete();
            else
                self.OnClickFacebookLogin();
        } else if (type == "Apple") {
            link.account_id = store.getString(LOGIN_APPLEID_KEY);
            link.platform_token = store.getString(LOGIN_APPLE_ATOKEN_KEY);
            link.platform_oidc_token = "";
            link.appleUserName = store.getString(LOGIN_APPLENAME_KEY);
            self.cbLoginComplete = linkageComplete(Environment::ACCOUNTSITE_TYPE_APPLE);
            link.linking = true;
            if (link.restart_merge && !store.getString(LOGIN_APPLEID_KEY).empty())
                self.loginComplete();
            else
                self.OnClickSignInWithApple(false);
        }
    } else if (path == "link_complete") {
        const std::string& site = arg(message, "account_site");
        if (site.empty())
            return;
        if (site == Environment::ACCOUNTSITE_TYPE_FACEBOOK) {
            store.setString(LOGIN_FBID_KEY, link.account_id);
            store.setString(LOGIN_FB_ATOKEN_KEY, link.platform_token);
            store.setString(LOGIN_FB_OIDCTOKEN_KEY, link.platform_oidc_token);
            self.setLoginInfo(Environment::ACCOUNTSITE_TYPE_FACEBOOK);
        } else if (site == Environment::ACCOUNTSITE_TYPE_APPLE) {
            store.setString(LOGIN_APPLEID_KEY, link.account_id);
            store.setString(LOGIN_APPLE_ATOKEN_KEY, link.platform_token);
            store.setString(LOGIN_APPLENAME_KEY, link.appleUserName);
            self.setLoginInfo(Environment::ACCOUNTSITE_TYPE_APPLE);
        }
        link.restart_merge = false;
        link.restart_merge_account = "";
    } else if (path == "link_cancel") {
        const std::string& site = arg(message, "account_site");
        if (site == Environment::ACCOUNTSITE_TYPE_FACEBOOK) {
            store.deleteKey(LOGIN_FBID_KEY);
            store.deleteKey(LOGIN_FB_ATOKEN_KEY);
            store.deleteKey(LOGIN_FB_OIDCTOKEN_KEY);
            // Whether or not the SDK still counts a player as logged in.
            self.facebookLogOut();
        } else if (site == Environment::ACCOUNTSITE_TYPE_APPLE) {
            store.deleteKey(LOGIN_APPLEID_KEY);
            store.deleteKey(LOGIN_APPLE_ATOKEN_KEY);
            store.deleteKey(LOGIN_APPLENAME_KEY);
        }
        link.restart_merge = false;
        link.restart_merge_account = "";
        self.cbLoginComplete = nullptr;
    }
}

} // namespace vantrel
