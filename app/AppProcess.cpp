#include "app/AppProcess.hpp"

#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/login/LoginKeys.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/game/SceneLayouts.hpp"
#include "engine/native/NativeClasses.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/ads/AdsSdk.hpp"
#include "sdk/apple/AppleSdk.hpp"
#include "sdk/appsflyer/AppsFlyerSdk.hpp"
#include "sdk/consent/ConsentSdk.hpp"
#include "sdk/device/AdvertisingIdFile.hpp"
#include "sdk/device/DesktopDevice.hpp"
#include "sdk/facebook/FacebookSdk.hpp"
#include "sdk/firebase/FirebaseSdk.hpp"
#include "sdk/push/PushRestApi.hpp"
#include "sdk/push/PushSdk.hpp"
#include "sdk/review/ReviewSdk.hpp"
#include "sdk/store/StoreSdk.hpp"

namespace vantrel {

namespace {

// Installs every outside component of the process, each made by the host's factory.
void installComponents(const AppProcessOptions& o)
{
    const ComponentFactory& f = o.components;
    auto make = [&o](const auto& factory) { return factory ? factory(o) : nullptr; };
    sdk::setAds(make(f.ads));
    sdk::setConsent(make(f.consent));
    sdk::setStore(make(f.store));
    sdk::setFacebook(make(f.facebook));
    sdk::setApple(make(f.apple));
    sdk::setAppsFlyer(make(f.appsflyer));
    sdk::setFirebase(make(f.firebase));
    sdk::setPush(make(f.push));
    sdk::setPushRest(make(f.pushRest));
    sdk::setReview(make(f.review));

    if (f.installed)
        f.installed(o);
}

// What the crash reporter hears of a damaged data file that was put aside.
void recordSetAside(const engine::SetAsideFile& damaged)
{
    FirebaseManager::RecordNonFatal("damaged file " + damaged.file.filename().string() + " (" + damaged.reason
        + ") kept as " + damaged.aside.filename().string() + "; a fresh one is in use");
}

} // namespace

AppProcess::AppProcess(const engine::Clock& clock, AppProcessOptions options)
    : m_options(std::move(options))
{
    // A new process: the runtime first, so that work of the old one is dropped, then every
    // process-wide piece of state back to its start.
    m_runtime = std::make_unique<engine::Runtime>(clock);
    engine::Runtime& rt = *m_runtime;

    EnvironmentBuiltIns builtIns;
    if (!m_options.gameHost.empty()) {
        builtIns.baseURL = m_options.gameHost;
        builtIns.baseURL_REVIEW = m_options.gameHost;
        builtIns.staticDataFrontURL = m_options.gameHost + "/static.json";
    }
    Environment::setBuiltIns(builtIns);
    resetProcessState();

    m_prefs = engine::SqlitePrefStore::open(m_options.dataDir, LoginKeys::tokenKeys());
    engine::setPrefs(m_prefs.get());

    engine::resetNativeClasses();
    sdk::DesktopDeviceFacts native;
    native.webViewAvailable = m_options.device.webview;
    native.countryUsim = m_options.device.countryUsim;
    native.countryNative = m_options.device.countryNative;
    native.adid = m_options.device.adid;
    native.sdkInt = m_options.device.sdkInt;
    native.notificationsEnabled = m_options.device.pushPermission == "Authorized";
    native.dataDir = m_options.dataDir;
    m_device = sdk::registerDesktopNativeClasses(native);

    // The crash reporter is installed after the sandboxes: what they set aside as they start
    // waits for it with what the host and the PrefStore set aside before.
    std::vector<engine::SetAsideFile> setAside = m_options.setAside;
    setAside.insert(setAside.end(), m_prefs->setAside().begin(), m_prefs->setAside().end());
    sdk::setSetAsideObserver([&setAside](const engine::SetAsideFile& damaged) { setAside.push_back(damaged); });
    try {
        installComponents(m_options);
    } catch (...) {
        sdk::setSetAsideObserver({});
        throw;
    }
    sdk::setSetAsideObserver(recordSetAside);
    for (const engine::SetAsideFile& damaged : setAside)
        recordSetAside(damaged);

    rt.screen().setSize(m_options.device.screenWidth, m_options.device.screenHeight);
    rt.device().model = m_options.device.model.value_or("Desktop");
    rt.device().uniqueIdentifier = sdk::AdvertisingIdFile(m_options.dataDir, "device_id").loadOrCreate();
    rt.app().absoluteURL = m_options.openUrl;

    sdk::resetWebViewSettings();
    sdk::setWebViewFactory(m_options.webViewFactory);
    // The settings themselves, viewed: the static data may replace them at any time, and the
    // next message sees that without a copy of them per message.
    sdk::setTrustedOrigins([] { return sdk::BaseUrlViews{Environment::baseURL, Environment::baseURL_REVIEW}; });
    sdk::setWebViewNonFatalHandler([](const std::string& what) { FirebaseManager::RecordNonFatal(what); });
    rt.onTaskError = [](std::exception_ptr error) { FirebaseManager::ReportUncaught(error); };

    registerApp(rt);
}

// The name must match one that registerApp registered, which the constructor has done by the time
// a host can call this.
void AppProcess::start()
{
    m_runtime->loadSceneNow("SplashScene");
}

AppProcess::~AppProcess()
{
    sdk::setSetAsideObserver({});
    // The killed process's objects go first: they may still refer to the outside components.
    m_runtime.reset();
    engine::setPrefs(nullptr);
    sdk::setWebViewFactory({});
}

// Works on any runtime, not just the one of an AppProcess. Scenes are registered as layout
// functions under a name, and a layout runs when its scene is loaded, not here.
void registerApp(engine::Runtime& runtime)
{
    registerPopupTemplates(runtime.resources());
    runtime.registerScene("SplashScene", layoutSplashScene);
    runtime.registerScene("IntroScene", layoutIntroScene);
    runtime.registerScene("InGameScene", layoutInGameScene);
}

} // namespace vantrel
