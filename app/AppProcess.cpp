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
#include "sdk/ads/SandboxAdsSdk.hpp"
#include "sdk/apple/AppleSdk.hpp"
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"
#include "sdk/consent/SandboxConsentSdk.hpp"
#include "sdk/device/AdvertisingIdFile.hpp"
#include "sdk/device/DesktopDevice.hpp"
#include "sdk/device/Locale.hpp"
#include "sdk/facebook/SandboxFacebookSdk.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"
#include "sdk/push/PushRestApi.hpp"
#include "sdk/push/SandboxPushSdk.hpp"
#include "sdk/review/SandboxReviewSdk.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <stdexcept>

namespace vantrel {

namespace {

sdk::PushPermission parsePermission(const std::string& name)
{
    for (auto p : {sdk::PushPermission::NotDetermined, sdk::PushPermission::Denied, sdk::PushPermission::Authorized,
                   sdk::PushPermission::Provisional, sdk::PushPermission::Ephemeral})
        if (name == sdk::pushPermissionName(p))
            return p;
    throw std::invalid_argument("unknown push permission: " + name);
}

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

    for (const std::string& name : o.manual) {
        if (!AppProcess::sandboxNames().contains(name))
            throw std::invalid_argument("no sandbox named " + name);
        // Components that this device lacks (Sign in with Apple), or that the host made
        // itself, have no sandbox to stop.
        if (sdk::Sandbox* sandbox = sdk::findSandbox(name))
            sandbox->setAutomatic(false);
    }
}

// What the crash reporter hears of a damaged data file that was put aside.
void recordSetAside(const engine::SetAsideFile& damaged)
{
    FirebaseManager::RecordNonFatal("damaged file " + damaged.file.filename().string() + " (" + damaged.reason
        + ") kept as " + damaged.aside.filename().string() + "; a fresh one is in use");
}

} // namespace

ComponentFactory ComponentFactory::sandboxes(SandboxPrompts prompts)
{
    auto localeCountry = [](const DeviceFacts& d) {
        return d.countryNative.value_or(sdk::countryFromLocale(sdk::messagesLocale()));
    };
    ComponentFactory f;
    f.ads = [localeCountry, prompt = prompts.advert](const AppProcessOptions& o) {
        auto ads = std::make_unique<sdk::SandboxAdsSdk>(sdk::AdsDeviceFacts{localeCountry(o.device), o.device.geography});
        ads->setAdvertPrompt(prompt);
        return ads;
    };
    f.consent = [prompt = prompts.consentForm](const AppProcessOptions& o) {
        auto consent = std::make_unique<sdk::SandboxConsentSdk>(sdk::ConsentDeviceFacts{o.device.geography});
        consent->setFormPrompt(prompt);
        return consent;
    };
    f.store = [prompt = prompts.purchase](const AppProcessOptions& o) {
        sdk::StoreFacts facts;
        facts.dataFolder = o.dataDir / "store";
        auto store = std::make_unique<sdk::SandboxStoreSdk>(facts);
        store->setPurchasePrompt(prompt);
        return store;
    };
    f.facebook = [prompt = prompts.facebookAccount](const AppProcessOptions& o) {
        auto facebook = std::make_unique<sdk::SandboxFacebookSdk>(
            sdk::FacebookDeviceFacts{o.device.facebookLoggedIn, o.dataDir / "facebook"});
        facebook->setAccountPrompt(prompt);
        return facebook;
    };
    // A desktop has no Sign in with Apple.
    f.apple = [](const AppProcessOptions&) { return std::unique_ptr<sdk::AppleSdk>(); };
    f.appsflyer = [](const AppProcessOptions& o) {
        return std::make_unique<sdk::SandboxAppsFlyerSdk>(sdk::AppsFlyerFacts{o.dataDir / "appsflyer"});
    };
    f.firebase = [](const AppProcessOptions&) { return std::make_unique<sdk::SandboxFirebaseSdk>(); };
    f.push = [prompt = prompts.pushPermission, presenter = prompts.notificationPresenter](const AppProcessOptions& o) {
        sdk::PushDeviceFacts facts;
        facts.permission = parsePermission(o.device.pushPermission);
        auto push = std::make_unique<sdk::SandboxPushSdk>(facts);
        push->setPermissionPrompt(prompt);
        push->setNotificationPresenter(presenter);
        return push;
    };
    f.pushRest = [](const AppProcessOptions& o) {
        return std::make_unique<sdk::PushRestApi>(o.gameHost.empty() ? sdk::PushRestApi::kPublicHost : o.gameHost);
    };
    f.review = [prompt = prompts.review](const AppProcessOptions&) {
        auto review = std::make_unique<sdk::SandboxReviewSdk>();
        review->setReviewPrompt(prompt);
        return review;
    };
    return f;
}

const std::set<std::string>& AppProcess::sandboxNames()
{
    static const std::set<std::string> names{"ads", "consent", "store", "facebook", "apple",
                                             "appsflyer", "firebase", "push", "review"};
    return names;
}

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

void registerApp(engine::Runtime& runtime)
{
    registerPopupTemplates(runtime.resources());
    runtime.registerScene("SplashScene", layoutSplashScene);
    runtime.registerScene("IntroScene", layoutIntroScene);
    runtime.registerScene("InGameScene", layoutInGameScene);
}

} // namespace vantrel
