/*
 * Builds the ComponentFactory through which an app process gets sandboxes for its outside
 * components. Each entry is a function that runs later, with the process's options: it makes one
 * component from the device facts and the data folder and gives it the prompt captured from
 * SandboxPrompts. The installed entry then turns off automatic answers for the sandboxes named in
 * the options. The names it accepts are the ones the --manual option is checked against.
 */
#include "hosts/common/Sandboxes.hpp"

#include "sdk/Sandbox.hpp"
#include "sdk/apple/AppleSdk.hpp"
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"
#include "sdk/device/Locale.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"
#include "sdk/push/PushRestApi.hpp"

#include <stdexcept>

namespace host {

namespace {

// Matches against the names pushPermissionName gives, so the spelling is kept in one place; a
// permission missing from this list is refused even if it has a name.
sdk::PushPermission parsePermission(const std::string& name)
{
    for (auto p : {sdk::PushPermission::NotDetermined, sdk::PushPermission::Denied, sdk::PushPermission::Authorized,
                   sdk::PushPermission::Provisional, sdk::PushPermission::Ephemeral})
        if (name == sdk::pushPermissionName(p))
            return p;
    throw std::invalid_argument("unknown push permission: " + name);
}

// Finds sandboxes by name, so it reaches only those that exist when it runs.
void stopManualSandboxes(const vantrel::AppProcessOptions& o)
{
    for (const std::string& name : o.manual) {
        // Tells a wrong name, which throws, from a known one without a sandbox, which is passed
        // over. Options that did not come through parseHostOption are checked only here.
        if (!sandboxNames().contains(name))
            throw std::invalid_argument("no sandbox named " + name);
        // Components that this device lacks (Sign in with Apple), or that the host made
        // itself, have no sandbox to stop.
        if (sdk::Sandbox* sandbox = sdk::findSandbox(name))
            sandbox->setAutomatic(false);
    }
}

} // namespace

// The functions hold copies of the prompts, so the factory can outlive the argument and serve one
// process after another.
vantrel::ComponentFactory sandboxComponents(SandboxPrompts prompts)
{
    using vantrel::AppProcessOptions;
    // A country_native fact wins over the locale of the machine.
    auto localeCountry = [](const vantrel::DeviceFacts& d) {
        return d.countryNative.value_or(sdk::countryFromLocale(sdk::messagesLocale()));
    };
    vantrel::ComponentFactory f;
    f.ads = [localeCountry, prompt = prompts.advert](const AppProcessOptions& o) {
        sdk::AdsDeviceFacts facts{localeCountry(o.device), o.device.geography};
        // The network's reward callbacks go to the game server, which the host gave the public
        // half of the key of this folder.
        if (!o.adCallback.empty() || !o.gameHost.empty()) {
            // An explicit callback address wins over the game host's own path. With neither given,
            // the advert facts carry no callback and no key.
            facts.rewardCallback = o.adCallback.empty() ? o.gameHost + "/api/ad_reward_callback" : o.adCallback;
            // Must be the same folder HostCore reads adRewardKey from, or the game server would
            // check rewards against another key.
            facts.rewardKey = sdk::storeSigningKey(o.dataDir / "ads");
        }
        auto ads = std::make_unique<sdk::SandboxAdsSdk>(std::move(facts));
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
        // The folder whose signing key HostCore gives the game server for checking receipts, so
        // the two paths must stay the same.
        facts.dataFolder = o.dataDir / "store";
        auto store = std::make_unique<sdk::SandboxStoreSdk>(facts);
        store->setPurchasePrompt(prompt);
        return store;
    };
    f.facebook = [prompt = prompts.facebookAccount](const AppProcessOptions& o) {
        // The login fact is optional: HostCore clears it after the first start, and later
        // processes pass none along with the same folder.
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
        // An unknown permission throws here, before the sandbox is made.
        facts.permission = parsePermission(o.device.pushPermission);
        auto push = std::make_unique<sdk::SandboxPushSdk>(facts);
        push->setPermissionPrompt(prompt);
        push->setNotificationPresenter(presenter);
        return push;
    };
    f.pushRest = [](const AppProcessOptions& o) {
        // With a game host named, push requests go to it and not to the public service.
        return std::make_unique<sdk::PushRestApi>(o.gameHost.empty() ? sdk::PushRestApi::kPublicHost : o.gameHost);
    };
    f.review = [prompt = prompts.review](const AppProcessOptions&) {
        auto review = std::make_unique<sdk::SandboxReviewSdk>();
        review->setReviewPrompt(prompt);
        return review;
    };
    f.installed = stopManualSandboxes;
    return f;
}

const std::set<std::string>& sandboxNames()
{
    // Built once, at the first call, so the returned reference stays valid. A new sandbox needs
    // its name here, or --manual refuses it; "apple" is accepted although this factory makes no
    // such component.
    static const std::set<std::string> names{"ads", "consent", "store", "facebook", "apple",
                                             "appsflyer", "firebase", "push", "review"};
    return names;
}

} // namespace host
