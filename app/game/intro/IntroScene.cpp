/*
 * Runs the intro scene, which either shows the login page in a full-screen web view or, on a
 * restart that merges an account, skips the page and starts a guest login at once. onStart makes
 * that choice. Page messages go to the login service and then to this scene's own small command
 * table. The web view is held only through a weak reference, so each use looks it up again and
 * does nothing once it is gone. A failed load destroys the view and shows a popup that leads back
 * to the splash scene.
 */
#include "app/game/intro/IntroScene.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/config/LanguageTag.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/common/page/ScriptCall.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/game/common/FullScreenWebView.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewObject.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <exception>

namespace vantrel {

namespace {

const char* flag(bool value)
{
    return value ? "1" : "0";
}

void openScene(const char* name)
{
    engine::Runtime::current().loadScene(name);
}

} // namespace

sdk::WebViewObject* IntroScene::webViewObject() const
{
    // The lock lasts only for this call, so the returned raw pointer is for immediate use and must
    // not be stored.
    auto holder = m_webViewObject.lock();
    if (!holder || holder->isDestroyed())
        return nullptr;
    // The cast holds because createWebView, which sets the reference here, always takes it from a
    // WebViewObject.
    return static_cast<sdk::WebViewObject*>(holder.get());
}

sdk::WebView* IntroScene::webView() const
{
    // The view can be destroyed while its holder still exists, so both are checked.
    sdk::WebViewObject* holder = webViewObject();
    if (!holder || holder->view().isDestroyed())
        return nullptr;
    return &holder->view();
}

std::string IntroScene::loginPageUrl()
{
    auto& store = engine::prefs();
    std::string url = Environment::vantrelURL + std::string(page::kLoginPagePath);
    // The first parameter brings the "?" and the rest use "&". gotoShowUrl relies on this, since
    // it adds its own pairs with "&" only.
    url += "?store=" + Environment::getStoreTypeString();
    url += std::string("&ios13=") + flag(Environment::isiOSVersion13Over());
    url += std::string("&ios17=") + flag(Environment::isiOSVersionOver("17.0"));
    // Stays 0 until the page sends "policy_confirm", which stores 1 for later starts.
    url += "&existUser=" + std::to_string(store.getInt(Environment::KEY_EXIST_USER, 0));
    url += "&countryCode=" + NativeUtil::CountryCode;
    url += "&lineReLogin=0";
    url += "&language=" + storedLanguage(store);
    url += "&countryCodeLine=" + NativeUtil::CountryCode_LineGrowthy;
    url += "&countryCodeUsim=" + NativeUtil::CountryCode_USIM;
    url += "&countryCodeNative=" + NativeUtil::CountryCode_Native;
    url += "&countryCodeMax=" + NativeUtil::CountryCode_Max;
    return url;
}

void IntroScene::onStart()
{
    runtime().app().runInBackground = true;
    // A step that fails ends the start there; the scene stays as it is.
    try {
        LinkTempInfo& link = LoginManager::Instance().linkTempInfo;
        const std::string& site = link.restart_merge_account;
        // Both conditions are needed: a merge restart for any other account site falls through to
        // the normal login page.
        if (link.restart_merge
            && (site == Environment::ACCOUNTSITE_TYPE_FACEBOOK || site == Environment::ACCOUNTSITE_TYPE_APPLE
                || site == Environment::ACCOUNTSITE_TYPE_LINE)) {
            startRestartMerge();
            return;
        }
        createWebView();
    } catch (const std::exception&) {
        // The scene stays as it is; the player can still go back.
    }
}

void IntroScene::startRestartMerge()
{
    LoginManager& login = LoginManager::Instance();
    // Set before the login is started below, so an immediate result finds its slot. Success goes
    // straight to the game without passing the splash scene.
    login.cbLoginComplete = [] { openScene("InGameScene"); };
    // There is no login page in this start, so a failure reported here finds none and is dropped.
    login.cbLoginFailed = engine::whileAlive(*this, &IntroScene::reportLoginFailed);
    login.linkTempInfo.linking = false;
    login.OnClickGuestLogin();
}

void IntroScene::createWebView()
{
    engine::Object& holder = engine::Object::create("webView");
    auto& component = holder.addComponent<sdk::WebViewObject>();
    // Must be set before setLoading and gotoShowUrl, which find the web view through this
    // reference; without it they would skip the view.
    m_webViewObject = component.weak_from_this();
    sdk::WebView& view = component.view();
    setLoading(true);

    sdk::WebView::setWebContentsDebuggingEnabled(false);
    // The stored setting is only read here, not reset, so the cache is cleared again on each start
    // while it stays 1.
    if (engine::prefs().getInt(Environment::KEY_JS_CACHE_CLEAR, 0) == 1)
        view.cleanCache();
    sdk::WebView::setLogLevel(sdk::WebViewLogLevel::Off);

    setUpFullScreenWebView(view, runtime().screen());
    setWebviewToArdoMessage(view);
    // The iPad user agent belongs to the iOS build; this is the Android one.

    view.pageFinished.subscribe(engine::whileAlive(*this, [](IntroScene& scene, sdk::WebView&, int statusCode, const std::string&) {
        scene.onPageFinished(statusCode);
    }));
    view.loadingErrorReceived.subscribe(engine::whileAlive(
        *this, [](IntroScene& scene, sdk::WebView&, int, const std::string&, const sdk::WebViewErrorPayload&) {
            scene.onLoadingError();
        }));
    // An ended web process is handled with the same callback as a loading error.
    reloadAfterProcessEnd(*this, view, engine::whileAlive(*this, &IntroScene::onLoadingError));

    // Loading comes last, after the handlers are subscribed, so no page event or message arrives
    // before there is someone to take it.
    gotoShowUrl(loginPageUrl(), {});
}

void IntroScene::setWebviewToArdoMessage(sdk::WebView& view)
{
    // A failure here leaves the page without the remaining handlers; the start goes on.
    try {
        view.addUrlScheme(std::string(page::kSchemeAppLogin));
        // The login service subscribes before the scene. The "req_login" command depends on that
        // order: it replaces a callback the service installs for the same message, and with the
        // two swapped the service's own would win.
        view.messageReceived.subscribe(&LoginManager::MessageReceivedDelegate);
        view.messageReceived.subscribe(engine::whileAlive(*this, [](IntroScene& scene, sdk::WebView&, const sdk::WebViewMessage& message) {
            scene.onMessage(message);
        }));
    } catch (const std::exception&) {
        // The page stays without the remaining handlers.
    }
}

void IntroScene::gotoShowUrl(const std::string& url, const std::vector<std::string>& info)
{
    std::string address = url;
    // The list is read as name and value pairs, and a last name without a value is dropped: {"a",
    // "1", "b"} adds only "&a=1". An empty list leaves the address unchanged.
    for (std::size_t i = 0; i + 1 < info.size(); i += 2)
        address += "&" + info[i] + "=" + info[i + 1];
    if (sdk::WebView* view = webView())
        view->load(address);
}

void IntroScene::setLoading(bool active)
{
    if (objLoading)
        objLoading->setActive(active);
    // The web view's object is the reverse of the spinner, so one of them is shown at a time.
    // Either may be missing and is then skipped.
    if (sdk::WebViewObject* holder = webViewObject())
        holder->object().setActive(!active);
}

void IntroScene::onPageFinished(int statusCode)
{
    setLoading(false);
    // A page can finish loading with an error status. Anything but 200, such as 404, counts as a
    // failure and is not shown.
    if (statusCode == 200)
        showPage();
    else
        pageFailed();
}

void IntroScene::onLoadingError()
{
    setLoading(false);
    pageFailed();
}

void IntroScene::showPage()
{
    if (sdk::WebView* view = webView())
        view->show(sdk::Fade::No, sdk::Edge::None, kShowSeconds);
}

void IntroScene::pageFailed()
{
    // The view is destroyed before the popup appears, so later lookups find none and a late login
    // failure is dropped.
    destroyWebView();
    PopupManager::Instance().ShowPopup_Common(kNetworkError, kConfirm, [] { openScene("SplashScene"); });
}

// The size is part of the array's type, so a new command needs the count changed here and in the
// class declaration. Dispatch and pageCommandPaths both read this table.
const IntroScene::PageCommand IntroScene::kPageCommands[3] = {
    // Replaces the equivalent callback the login service has just installed.
    {"req_login",
     [](IntroScene& scene) {
         LoginManager::Instance().cbLoginFailed = engine::whileAlive(scene, &IntroScene::reportLoginFailed);
     }},
    {"req_login_complete",
     [](IntroScene& scene) {
         sdk::takeMessage();
         // The page was hidden or may have been covered by the spinner, so the loading state is
         // ended before the view is shown again.
         scene.setLoading(false);
         scene.showPage();
     }},
    {"policy_confirm",
     [](IntroScene&) {
         sdk::takeMessage();
         // loginPageUrl reads this value back as existUser the next time it builds the address.
         engine::prefs().setInt(Environment::KEY_EXIST_USER, 1);
     }},
};

std::vector<std::string_view> IntroScene::pageCommandPaths()
{
    std::vector<std::string_view> paths;
    for (const PageCommand& command : kPageCommands)
        paths.push_back(command.path);
    return paths;
}

void IntroScene::onMessage(const sdk::WebViewMessage& message)
{
    // The comparison is exact, case included, so a scheme that differs only in case is turned away
    // here.
    if (message.scheme != page::kSchemeAppLogin)
        return sdk::ignoreMessage("unknown scheme", true); // registered, but in another case
    // Paths must match exactly. One without an entry ends here silently, since the login service
    // receives the same messages.
    for (const PageCommand& command : kPageCommands)
        if (command.path == message.path)
            return command.run(*this);
}

void IntroScene::reportLoginFailed(const std::string& error)
{
    // With no web view the error is dropped, as there is no page to show it.
    if (sdk::WebView* view = webView())
        view->evaluateJavaScript(scriptCall(page::kLoginFailed, {error}));
}

void IntroScene::destroyWebView()
{
    if (sdk::WebViewObject* holder = webViewObject()) {
        // The view goes before the object that holds it, as it is reached through that holder.
        holder->view().destroy();
        holder->object().destroy();
    }
    // Leaves nothing to find, so a second call does nothing. That happens when onDestroy follows
    // pageFailed.
    m_webViewObject.reset();
}

void IntroScene::onDestroy()
{
    destroyWebView();
}

void IntroScene::OnClickFacebookLogin()
{
    LoginManager::Instance().OnClickFacebookLogin();
}

void IntroScene::OnClickFacebookLogout()
{
    LoginManager::Instance().OnClickFacebookLogout();
}

void IntroScene::OnClickSignInWithApple()
{
    LoginManager::Instance().OnClickSignInWithApple(false);
}

void IntroScene::changeSceneInGame()
{
    openScene("InGameScene");
}

} // namespace vantrel
