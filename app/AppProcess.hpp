#pragma once

#include "engine/Clock.hpp"
#include "engine/Runtime.hpp"
#include "engine/files/SetAside.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace engine {
class SqlitePrefStore;
}

namespace sdk {
class AdsSdk;
class AppleSdk;
class AppsFlyerSdk;
class ConsentSdk;
class DesktopDevice;
class FacebookSdk;
class FirebaseSdk;
class PushRestApi;
class PushSdk;
class ReviewSdk;
class StoreSdk;
}

namespace vantrel {

// Facts of the device the app runs on, as a host (or the simulator's --set) gives them.
// Unset facts take the sandboxes' and desktop classes' own defaults.
struct DeviceFacts {
    std::optional<bool> webview;
    std::optional<std::string> countryUsim;
    std::optional<std::string> countryNative;
    std::optional<std::string> adid;
    std::optional<int> sdkInt;
    std::optional<std::string> model;
    std::string geography = "other"; // "gdpr" or "other"
    std::string pushPermission = "NotDetermined";
    // Unset: the Facebook login that the data folder kept, if any.
    std::optional<bool> facebookLoggedIn;
    int screenWidth = 1080;
    int screenHeight = 1920;
};

struct AppProcessOptions;

// Makes the outside components of one process, each from the options the process starts
// with. The host gives them (its sandboxes, say); a member that is unset or makes null leaves
// the device without that component (a desktop has no Sign in with Apple).
struct ComponentFactory {
    template <class T>
    using Make = std::function<std::unique_ptr<T>(const AppProcessOptions&)>;

    Make<sdk::AdsSdk> ads;
    Make<sdk::ConsentSdk> consent;
    Make<sdk::StoreSdk> store;
    Make<sdk::FacebookSdk> facebook;
    Make<sdk::AppleSdk> apple;
    Make<sdk::AppsFlyerSdk> appsflyer;
    Make<sdk::FirebaseSdk> firebase;
    Make<sdk::PushSdk> push;
    Make<sdk::PushRestApi> pushRest;
    Make<sdk::ReviewSdk> review;
    // Runs once every component is installed (to stop those the options name manual, say); an
    // exception from it ends the process's start as one from a component's own start does.
    std::function<void(const AppProcessOptions&)> installed;
};

struct AppProcessOptions {
    // The PrefStore, the device key and the sandboxes' ledgers and ids.
    std::filesystem::path dataDir;
    // The game host: the game sites, the static data (gameHost + "/static.json") and the push
    // REST API all point there. Empty: the built-in addresses.
    std::string gameHost;
    // The address the app was opened with, "" for none.
    std::string openUrl;
    // Sandboxes that start without acting on their own: "ads", "consent", "store", ...; the
    // host's components read it.
    std::set<std::string> manual;
    // Where the advert sandbox posts its reward callbacks, as an ad network is told the game
    // server's address; "" = gameHost + "/api/ad_reward_callback".
    std::string adCallback;
    DeviceFacts device;
    // The web views of this host.
    sdk::WebViewFactory webViewFactory;
    // The outside components, installed in this order. None unless the host gives them.
    ComponentFactory components;
    // Damaged data files the host set aside before the process, recorded by the crash
    // reporter with those the process sets aside itself.
    std::vector<engine::SetAsideFile> setAside;
};

// One process of the app: every piece of process-wide state reset, the device's classes and
// the outside components installed, the PrefStore opened, the scenes registered and the splash
// scene loaded by start(). Destroying it is the process being killed: no hook runs; the data folder is
// what survives.
class AppProcess {
public:
    AppProcess(const engine::Clock& clock, AppProcessOptions options);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Loads the first scene. Separate from construction so that a host can subscribe to the
    // runtime's events first.
    void start();

    engine::Runtime& runtime() { return *m_runtime; }
    const AppProcessOptions& options() const { return m_options; }
    sdk::DesktopDevice& device() { return *m_device; }

private:
    AppProcessOptions m_options;
    std::unique_ptr<engine::Runtime> m_runtime;
    std::unique_ptr<engine::SqlitePrefStore> m_prefs;
    std::shared_ptr<sdk::DesktopDevice> m_device;
};

// Registers the app's scenes and resources in a runtime.
void registerApp(engine::Runtime& runtime);

} // namespace vantrel
