#include "app/game/splash/SplashScene.hpp"

#include "app/common/ads/MaxManager.hpp"
#include "app/common/analytics/AppsFlyerManager.hpp"
#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Text.hpp"
#include "sdk/ads/AdsSdk.hpp"

#include <algorithm>
#include <exception>

namespace vantrel {

namespace {

// An advert SDK that is missing or fails to answer counts as not up yet.
bool adsInitialized()
{
    try {
        return sdk::ads().isInitialized();
    } catch (const std::exception&) {
        return false;
    }
}

void quitApp()
{
    engine::Runtime::current().app().quit();
}

// The login callbacks outlive this scene, so they reach the runtime afresh when they run.
void openScene(const char* name)
{
    engine::Runtime::current().loadScene(name);
}

} // namespace

void SplashScene::onCreate()
{
    if (fadeImage)
        fadeImage->object().setActive(false);
    runtime().screen().sleepTimeout = engine::Screen::kNeverSleep;
}

void SplashScene::onEnable()
{
    if (Environment::m_isStaticLoaded || m_staticLoading)
        return;
    m_staticLoading = true;
    Util::GetStaticData(*this, [this](bool done) { onStaticData(done); });
}

void SplashScene::onStaticData(bool done)
{
    m_staticLoading = false;
    Environment::m_isStaticLoaded = done;
    if (!done)
        PopupManager::Instance().ShowPopup_Common(kNetworkUnstable, kConfirm, quitApp);
}

void SplashScene::onStart()
{
    engine::Application& app = runtime().app();
    app.targetFrameRate = 60;
    app.runInBackground = true;
    Init();
}

void SplashScene::Init()
{
    if (serverSelect)
        serverSelect->setActive(false);
    InitMaxSDK();
    LinkTempInfo& link = LoginManager::Instance().linkTempInfo;
    link.restart_merge = false;
    link.restart_merge_account = "";
    if (txtInfo) {
        txtInfo->setText("");
        txtInfo->object().setActive(false);
    }
    // The advert manager is made later in the pass; its country source is needed now.
    MaxManager::installCountryCodeSource();
    if (NativeUtil::CountryCode.empty())
        NativeUtil::getCountryCode();
    // A pass after the game scene gave up on the store (its network popup) starts the store
    // again, or the player would loop. On the first pass the static data does it, once loaded.
    if (Environment::m_isStaticLoaded)
        IAPManager::Instance().InitArdoIAP(Util::StaticPaymentData());
    startTask(activate());
}

void SplashScene::InitMaxSDK()
{
    // A second pass of the splash finds the SDK up and repeats none of this.
    if (adsInitialized())
        return;
    NativeUtil::initADID();
    FirebaseManager::Instance().Init();
    try {
        sdk::AdsSdk& ads = sdk::ads();
        // The handler may run after this scene is gone, so it keeps the flag, not the scene.
        ads.setSdkInitializedHandler([debugger = m_bShowMediationDebugger](const sdk::SdkConfiguration&) {
            try {
                sdk::AdsSdk& up = sdk::ads();
                up.setIsAgeRestrictedUser(false);
                up.setDoNotSell(false);
                if (debugger)
                    up.showMediationDebugger();
            } catch (const std::exception&) {
                // The adverts run with the SDK's own defaults.
            }
        });
        ads.setSdkKey(Environment::builtIns().maxSdkKey);
        ads.setUserId(Environment::UDID);
        ads.initializeSdk();
    } catch (const std::exception&) {
        // No advert SDK: the activation then waits for it as it would for a slow one.
    }
    AppsFlyerManager::Instance().Init();
}

engine::Task SplashScene::activate()
{
    if (fadeImage) {
        fadeImage->object().setActive(true);
        engine::Color color = fadeImage->color();
        color.a = 0;
        fadeImage->setColor(color);
    }
    co_await engine::WaitSeconds(kFirstWait);
    FadeOut(float(kFadeSeconds), nullptr);
    co_await engine::WaitSeconds(kFadeWait);
    co_await engine::WaitUntil([] { return Environment::m_isStaticLoaded; });
    co_await engine::WaitUntil(adsInitialized);
    MaxManager::Instance().Init();
    FadeIn(float(kFadeSeconds), nullptr);
    co_await engine::WaitSeconds(kFadeSeconds);
    nextScene();
}

void SplashScene::FadeIn(float fadeOutTime, std::function<void()> callback)
{
    startTask(fade(fadeOutTime, false, std::move(callback)));
}

void SplashScene::FadeOut(float fadeOutTime, std::function<void()> callback)
{
    startTask(fade(fadeOutTime, true, std::move(callback)));
}

engine::Task SplashScene::fade(float duration, bool up, std::function<void()> callback)
{
    if (fadeImage) {
        engine::Color color = fadeImage->color();
        // The colour is applied before the clamp, as the image was always driven; the kept
        // value stays within 0..1 and the last application uses it.
        while (up ? color.a < 1 : color.a > 0) {
            float step = float(runtime().time().deltaTime) / duration;
            color.a += up ? step : -step;
            fadeImage->setColor(color);
            color.a = up ? std::min(color.a, 1.0f) : std::max(color.a, 0.0f);
            co_await engine::NextFrame();
        }
        fadeImage->setColor(color);
    }
    if (callback)
        callback();
}

bool SplashScene::getFirstLaunch() const
{
    return engine::prefs().getInt(Environment::APPLOG_FIRST_LAUNCH, 0) <= 0;
}

void SplashScene::nextScene()
{
    if (!NativeUtil::IsWebViewAvailable()) {
        showWebViewWarning();
        return;
    }
    // Asked as the device expects it at this point; the answer is not needed here.
    (void)NativeUtil::IsNotificationEnabled();

    LoginManager& login = LoginManager::Instance();
    login.Init();
    login.cbLoginComplete = [] { openScene("InGameScene"); };
    login.cbLoginFailed = [](const std::string& error) {
        PopupManager::Instance().ShowPopup_Common(kLoginFailed + error, kConfirm, quitApp);
    };
    login.cbLoginReq = [] { openScene("IntroScene"); };

    sendLaunchEvents();
    login.LoginStart();
}

void SplashScene::sendLaunchEvents()
{
    LoginManager& login = LoginManager::Instance();
    // A process that sent the first-launch events sends nothing on later passes.
    if (login.IsFirstLaunch)
        return;
    if (getFirstLaunch()) {
        login.IsFirstLaunch = true;
        try {
            AppsFlyerManager::Instance().SendEvent_FirstLaunch();
            FirebaseManager::Instance().SendEvent_FirstLaunch();
        } catch (const std::exception& error) {
            // The flag is written before each event, so without it this launch does not count
            // as the first; the next launch that can store it does. The hand-over goes on.
            FirebaseManager::RecordNonFatal(error);
        }
    }
    AppsFlyerManager::Instance().SendEvent(Environment::APPLOG_LAUNCH);
    FirebaseManager::Instance().SendEvent(Environment::APPLOG_LAUNCH);
}

void SplashScene::showWebViewWarning()
{
    if (fadeImage)
        fadeImage->object().setActive(false);
    if (webviewWarn)
        webviewWarn->setActive(true);
    if (serverSelect)
        serverSelect->setActive(false);
}

void SplashScene::onPause(bool paused)
{
    // Back from the store or the settings: the web view may be there now.
    if (paused || !webviewWarn || !webviewWarn->activeInHierarchy())
        return;
    webviewWarn->setActive(false);
    startTask(activate());
}

void SplashScene::OnClickGotoStore()
{
    runtime().app().openURL(Environment::WEB_VIEW_STORE_URL);
}

void SplashScene::OnClickGotoSetting()
{
    NativeUtil::OpenSetting();
}

void SplashScene::OnClickCloseTest()
{
    if (webviewOk)
        webviewOk->setActive(false);
    if (serverSelect)
        serverSelect->setActive(true);
}

} // namespace vantrel
