// The login page protocol of LoginManager: the "applogin" and "accountlinkage" messages of
// the login page and the game page, and the replies into the page that sent them.

#include "app/common/login/LoginManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/config/LanguageTag.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/page/AppCommands.hpp"
#include "app/common/page/MessageArgs.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/common/page/ScriptCall.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/push/PushSdk.hpp"
#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <exception>
#include <span>
#include <string_view>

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

// One command of the login page protocol: the exact path and what it does.
struct LoginManager::PageProtocol {
    using Run = void (*)(LoginManager& self, engine::PrefStore& store, sdk::WebView& webView,
        const sdk::WebViewMessage& message);
    struct Command {
        std::string_view path;
        Run run;
    };

    // ---- "applogin" ----

    static void reqLogin(LoginManager& self, engine::PrefStore&, sdk::WebView& webView, const sdk::WebViewMessage& message)
    {
        const std::string& type = arg(message, "type");
        const std::string& restart = arg(message, "restart");
        if (type.empty())
            return ignoreEmpty("type");
        self.linkTempInfo.linking = false;
        // A guest login completes inside this call, through the callback installed before
        // the message; the ones below serve the provider sign-ins and the next login.
        if (type == "facebook")
            self.OnClickFacebookLogin();
        else if (type == "apple")
            self.OnClickSignInWithApple(false);
        else if (type == "guest")
            self.OnClickGuestLogin();
        else
            ignoreMessage("argument \"type\" names no login"); // the callbacks below are still set
        if (restart == "1")
            self.cbLoginComplete = [] { openScene("SplashScene"); };
        self.cbLoginFailed = [reply = pageOf(webView)](const std::string& error) {
            reply(scriptCall(page::kLoginFailed, {error}));
        };
    }

    static void automerge(LoginManager& self, engine::PrefStore&, sdk::WebView&, const sdk::WebViewMessage& message)
    {
        const std::string& type = arg(message, "type");
        if (!isMergeAccount(type))
            return ignoreMessage("argument \"type\" names no account to merge");
        self.linkTempInfo.restart_merge_account = type;
        self.linkTempInfo.restart_merge = true;
        self.cbLoginComplete = [] { openScene("InGameScene"); };
        openScene("IntroScene");
    }

    static void setLanguage(LoginManager&, engine::PrefStore& store, sdk::WebView&, const sdk::WebViewMessage& message)
    {
        const std::string& lang = arg(message, "lang");
        if (lang.empty())
            return ignoreEmpty("lang");
        // The language goes into every later login page address as it stands: a long
        // value locks the player out of the page (HTTP 414), "&" or "#" splits it.
        if (!isLanguageTag(lang))
            throw RejectedArgument(message, "lang");
        store.setString(Environment::KEY_LANGUAGE, lang);
    }

    static void openSetting(LoginManager&, engine::PrefStore&, sdk::WebView&, const sdk::WebViewMessage&)
    {
        NativeUtil::OpenSetting();
    }

    static void gotoScene(LoginManager&, engine::PrefStore&, sdk::WebView&, const sdk::WebViewMessage& message)
    {
        const std::string& scene = arg(message, "scene");
        if (scene.empty())
            return ignoreEmpty("scene");
        engine::Runtime::current().loadScene(scene);
    }

    static void openUrl(LoginManager&, engine::PrefStore&, sdk::WebView&, const sdk::WebViewMessage& message)
    {
        page::openUrl(arg(message, "url"));
    }

    static void cacheClear(LoginManager&, engine::PrefStore&, sdk::WebView& webView, const sdk::WebViewMessage&)
    {
        webView.cleanCache();
    }

    static void reload(LoginManager&, engine::PrefStore&, sdk::WebView& webView, const sdk::WebViewMessage&)
    {
        webView.reload();
    }

    static void close(LoginManager&, engine::PrefStore&, sdk::WebView&, const sdk::WebViewMessage&)
    {
        page::closeApp();
    }

    static void attStatus(LoginManager& self, engine::PrefStore&, sdk::WebView& webView, const sdk::WebViewMessage&)
    {
        webView.evaluateJavaScript(scriptCall(page::kAttStatus, {self.IsTrackingEnabled() ? "1" : "0"}));
    }

    static void notificationPermissionStatus(LoginManager&, engine::PrefStore&, sdk::WebView& webView,
        const sdk::WebViewMessage&)
    {
        std::string name;
        try {
            name = sdk::pushPermissionName(sdk::push().permission());
        } catch (const std::exception&) {
            // Without an answer from the push service the page is told nothing.
            return ignoreMessage("no answer from the push service");
        }
        webView.evaluateJavaScript(scriptCall(page::kNotificationPermissionStatus, {name}));
    }

    static void promptForPush(LoginManager&, engine::PrefStore&, sdk::WebView& webView, const sdk::WebViewMessage&)
    {
        promtOneSinalAsync(pageOf(webView));
    }

    // ---- "accountlinkage" ----

    static void linkage(LoginManager& self, engine::PrefStore& store, sdk::WebView& webView,
        const sdk::WebViewMessage& message)
    {
        LinkTempInfo& link = self.linkTempInfo;
        const std::string& type = arg(message, "type");
        if (type.empty())
            return ignoreEmpty("type");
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
        } else {
            ignoreMessage("argument \"type\" names no account to link");
        }
    }

    static void linkComplete(LoginManager& self, engine::PrefStore& store, sdk::WebView&,
        const sdk::WebViewMessage& message)
    {
        LinkTempInfo& link = self.linkTempInfo;
        const std::string& site = arg(message, "account_site");
        if (site.empty())
            return ignoreEmpty("account_site");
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
    }

    static void linkCancel(LoginManager& self, engine::PrefStore& store, sdk::WebView&,
        const sdk::WebViewMessage& message)
    {
        LinkTempInfo& link = self.linkTempInfo;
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

    static constexpr Command kAppLoginCommands[] = {
        {"req_login", reqLogin},
        {"automerge", automerge},
        {"setLanguage", setLanguage},
        {"opensetting", openSetting},
        {"goto_scene", gotoScene},
        {"openurl", openUrl},
        {"cacheclear", cacheClear},
        {"reload", reload},
        {"close", close},
        {"att_status", attStatus},
        {"appleDeviceNotificationPermissionStatus", notificationPermissionStatus},
        {"PromptForPushNotifications", promptForPush},
    };
    static constexpr Command kAccountLinkageCommands[] = {
        {"linkage", linkage},
        {"link_complete", linkComplete},
        {"link_cancel", linkCancel},
    };

    static std::span<const Command> table(std::string_view scheme)
    {
        if (scheme == page::kSchemeAppLogin)
            return kAppLoginCommands;
        if (scheme == page::kSchemeAccountLinkage)
            return kAccountLinkageCommands;
        return {};
    }

    // The command for the message's scheme and exact path; null for any other message.
    static Run find(const sdk::WebViewMessage& message)
    {
        for (const Command& command : table(message.scheme))
            if (command.path == message.path)
                return command.run;
        return nullptr;
    }
};

std::vector<std::string_view> LoginManager::pageCommandPaths(std::string_view scheme)
{
    std::vector<std::string_view> paths;
    for (const PageProtocol::Command& command : PageProtocol::table(scheme))
        paths.push_back(command.path);
    return paths;
}

void LoginManager::MessageReceivedDelegate(sdk::WebView& webView, const sdk::WebViewMessage& message)
{
    LoginManager& self = Instance();
    // Asked before the command is looked up: without a store no message gets through here.
    engine::PrefStore& store = engine::prefs();
    PageProtocol::Run run = PageProtocol::find(message);
    if (!run) {
        // Another handler of the page may take it.
        if (message.scheme == page::kSchemeAppLogin || message.scheme == page::kSchemeAccountLinkage)
            sdk::ignoreMessage("unknown path", true);
        return;
    }
    sdk::takeMessage();
    run(self, store, webView, message);
}

} // namespace vantrel
