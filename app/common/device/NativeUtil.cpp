/*
 * Asks Java classes for the country, the notification and web view state, the advertising id and
 * the Android version, through the engine's class bridge. Results go straight to the caller or
 * into shared state: getCountryCode fills s_state, which the header's references expose, and
 * initADID writes Environment::UDID. The helpers that fetch the activity and the plugin object may
 * throw, so they are called inside the try block of the operation that needs them.
 */
#include "app/common/device/NativeUtil.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "engine/native/NativeClasses.hpp"

#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>

namespace vantrel {

namespace {

// Runs during static initialisation. The comma makes the constant true whatever the registration
// returns; only the side effect matters.
[[maybe_unused]] const bool kResetRegistered = (registerProcessReset(&NativeUtil::resetForNewProcess), true);

engine::JValue currentActivity()
{
    return engine::nativeClasses().getStatic(engine::kPlayerClassName, engine::kCurrentActivityField);
}

// VantrelPlugin.instance(); a null plugin fails like a call on null would.
std::shared_ptr<engine::JObject> vantrelPlugin()
{
    auto plugin = engine::nativeClasses().callStatic<std::shared_ptr<engine::JObject>>(
        NativeUtil::kVantrelPluginClass, "instance");
    if (!plugin)
        throw engine::NativeError(engine::NativeError::Kind::Raised, NativeUtil::kVantrelPluginClass, "instance",
            "returned null");
    return plugin;
}

void callArdo(const char* method)
{
    try {
        engine::nativeClasses().callStatic(NativeUtil::kArdoPluginClass, method);
    } catch (const std::exception&) {
        // The player sees nothing of it.
    }
}

} // namespace

// The header's references are bound to the members of this object, so a reset has to assign into
// it.
NativeUtil::State NativeUtil::s_state;

void NativeUtil::getCountryCode()
{
    try {
        engine::JValue activity = currentActivity();
        std::shared_ptr<engine::JObject> plugin = vantrelPlugin();
        plugin->call("setContext", {activity});
        // A missing answer becomes "", which the loop below passes over.
        CountryCode_USIM = plugin->call<std::optional<std::string>>("getCountryCodeByUSIM").value_or("");
        CountryCode_Native = plugin->call<std::optional<std::string>>("getCountryCodeByNative").value_or("");
        // At launch the advert SDK may not have its configuration yet, which gives "".
        CountryCode_Max = maxConfigCountryCode ? maxConfigCountryCode() : std::string();
        // The order is the precedence: with "" from USIM, "KR" from Native and "US" from Max,
        // CountryCode becomes "KR". When all three are empty it keeps its old value.
        for (const std::string* source : {&CountryCode_USIM, &CountryCode_Native, &CountryCode_Max}) {
            if (!source->empty()) {
                CountryCode = *source;
                break;
            }
        }
    } catch (const std::exception&) {
        // Stop where it failed; what was set stays set.
    }
}

// A false can mean either that the plugin said no or that the bridge failed; the caller cannot
// tell them apart.
bool NativeUtil::IsWebViewAvailable()
{
    try {
        return engine::nativeClasses().callStatic<bool>(kArdoPluginClass, "IsWebViewAvailable");
    } catch (const std::exception&) {
        return false;
    }
}

bool NativeUtil::IsNotificationEnabled()
{
    try {
        bool enabled = engine::nativeClasses().callStatic<bool>(kArdoPluginClass, "IsNotificationEnabled");
        // Called for its failure alone: a throw here turns a true already obtained into false.
        engine::nativeClasses().callStatic(kVantrelPluginClass, "instance");
        return enabled;
    } catch (const std::exception&) {
        return false;
    }
}

// Sends the same request as gotoNotificationSetting.
void NativeUtil::OpenSetting()
{
    callArdo("gotoNotificationSetting");
}

void NativeUtil::gotoNotificationSetting()
{
    callArdo("gotoNotificationSetting");
}

void NativeUtil::checkNotificationPermission()
{
    callArdo("checkNotificationPermission");
}

void NativeUtil::initADID()
{
    try {
        engine::JValue activity = currentActivity();
        auto info = engine::nativeClasses().callStatic<std::shared_ptr<engine::JObject>>(
            kAdvertisingIdClientClass, "getAdvertisingIdInfo", {activity});
        if (!info)
            return;
        if (std::optional<std::string> id = info->call<std::optional<std::string>>("getId"))
            Environment::UDID = *id;
    } catch (const std::exception&) {
        // No Play services, or they failed: the advert SDK gets "" as its user id.
    }
}

int32_t NativeUtil::getSDKInt()
{
    return engine::nativeClasses().getStatic<int32_t>(kBuildVersionClass, "SDK_INT");
}

void NativeUtil::resetForNewProcess()
{
    s_state = State{};
}

} // namespace vantrel
