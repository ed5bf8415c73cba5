#include "sdk/device/DesktopDevice.hpp"

#include "engine/native/NativeClasses.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/device/AdvertisingIdFile.hpp"
#include "sdk/device/Locale.hpp"

#include <stdexcept>

namespace sdk {

namespace {

using engine::ClassDef;
using engine::JArgs;
using engine::JObject;
using engine::JValue;

constexpr const char* kArdoPlugin = "com.orbenda.orbendaplugin.ArdoPlugin";
constexpr const char* kVantrelPlugin = "com.orbenda.vantrelplugin.VantrelPlugin";
constexpr const char* kAdvertisingIdClient = "com.google.android.gms.ads.identifier.AdvertisingIdClient";
constexpr const char* kAdvertisingIdInfo = "com.google.android.gms.ads.identifier.AdvertisingIdClient$Info";
constexpr const char* kBuildVersion = "android.os.Build$VERSION";
constexpr const char* kActivityClass = "com.orbenda.vantrel.PlayerActivity";
constexpr int32_t kDefaultSdkInt = 34;

// A Context argument, as the Java side would demand one.
std::shared_ptr<JObject> contextArg(const JArgs& args)
{
    if (args.size() != 1)
        throw std::invalid_argument("expects one context argument");
    // get_if gives null when the argument holds another type, so a number and a null object are
    // both refused with the same message.
    auto* object = std::get_if<std::shared_ptr<JObject>>(&args[0]);
    if (!object || !*object)
        throw std::invalid_argument("context is null");
    return *object;
}

void noArgs(const JArgs& args)
{
    if (!args.empty())
        throw std::invalid_argument("takes no arguments");
}

ClassDef ardoPlugin(const std::shared_ptr<DesktopDevice>& device)
{
    ClassDef def;
    def.staticMethods["IsWebViewAvailable"] = [device](const JArgs& args) {
        noArgs(args);
        return JValue(device->facts().webViewAvailable.value_or(true));
    };
    def.staticMethods["IsNotificationEnabled"] = [device](const JArgs& args) {
        noArgs(args);
        return JValue(device->notificationsEnabled());
    };
    def.staticMethods["gotoNotificationSetting"] = [device](const JArgs& args) {
        noArgs(args);
        // Recorded before the handler runs, so a handler that reads actionCalls() already finds
        // this call there.
        device->recordAction("gotoNotificationSetting");
        if (device->onGotoNotificationSetting)
            device->onGotoNotificationSetting();
        return JValue();
    };
    def.staticMethods["checkNotificationPermission"] = [device](const JArgs& args) {
        noArgs(args);
        device->recordAction("checkNotificationPermission");
        if (device->onCheckNotificationPermission)
            device->onCheckNotificationPermission();
        return JValue();
    };
    return def;
}

// One shared plugin object; its country queries need the context first, as on the phone.
ClassDef vantrelPlugin(const std::shared_ptr<DesktopDevice>& device)
{
    auto plugin = std::make_shared<JObject>(kVantrelPlugin);
    // A shared cell that holds the context pointer. Every lambda copies the outer pointer, so what
    // setContext stores is seen by the country queries; capturing the inner pointer directly would
    // leave them with the initial null.
    auto context = std::make_shared<std::shared_ptr<JObject>>();
    plugin->defineMethod("setContext", [context](const JArgs& args) {
        *context = contextArg(args);
        return JValue();
    });
    auto requireContext = [context] {
        if (!*context)
            throw std::logic_error("setContext was not called");
    };
    plugin->defineMethod("getCountryCodeByUSIM", [device, requireContext](const JArgs& args) {
        noArgs(args);
        requireContext();
        return JValue(device->facts().countryUsim.value_or(""));
    });
    plugin->defineMethod("getCountryCodeByNative", [device, requireContext](const JArgs& args) {
        noArgs(args);
        requireContext();
        return JValue(device->nativeCountry());
    });

    ClassDef def;
    // Hands out the same object each time, so a context set through one instance() result counts
    // for all later ones.
    def.staticMethods["instance"] = [plugin](const JArgs& args) {
        noArgs(args);
        return JValue(plugin);
    };
    return def;
}

ClassDef advertisingIdClient(const std::shared_ptr<DesktopDevice>& device)
{
    ClassDef def;
    def.staticMethods["getAdvertisingIdInfo"] = [device](const JArgs& args) {
        contextArg(args);
        auto info = std::make_shared<JObject>(kAdvertisingIdInfo);
        // Fetched here and copied into getId, so an info object keeps giving one id, and a data
        // folder that cannot be used throws from getAdvertisingIdInfo rather than from getId.
        std::string id = device->advertisingId();
        info->defineMethod("getId", [id](const JArgs& idArgs) {
            noArgs(idArgs);
            return JValue(id);
        });
        return JValue(info);
    };
    return def;
}

} // namespace

// m_notificationsEnabled reads m_facts, not the moved-from parameter, which relies on m_facts
// being declared first in the class. The fact is only the starting value;
// setNotificationsEnabled() does not change facts().
DesktopDevice::DesktopDevice(DesktopDeviceFacts facts)
    : m_facts(std::move(facts))
    , m_notificationsEnabled(m_facts.notificationsEnabled.value_or(true))
{
}

// The override comes first, even if it is an empty text, then the id file in the data folder. With
// neither, an id is made on first use and kept in m_sessionAdid, so repeated calls on this device
// agree.
std::string DesktopDevice::advertisingId()
{
    if (m_facts.adid)
        return *m_facts.adid;
    if (!m_facts.dataDir.empty())
        return AdvertisingIdFile(m_facts.dataDir).loadOrCreate();
    if (m_sessionAdid.empty())
        m_sessionAdid = AdvertisingIdFile::randomUuid();
    return m_sessionAdid;
}

std::string DesktopDevice::nativeCountry() const
{
    if (m_facts.countryNative)
        return *m_facts.countryNative;
    // Worked out anew on each call, so a change to the locale variables shows without registering
    // again.
    return countryFromLocale(messagesLocale());
}

void DesktopDevice::recordAction(const std::string& method)
{
    m_actionCalls.push_back(method);
    reportCall("device", method);
}

std::shared_ptr<DesktopDevice> registerDesktopNativeClasses(const DesktopDeviceFacts& facts)
{
    auto device = std::make_shared<DesktopDevice>(facts);
    engine::NativeClasses& classes = engine::nativeClasses();

    classes.defineClass(kArdoPlugin, ardoPlugin(device));
    classes.defineClass(kVantrelPlugin, vantrelPlugin(device));
    // Classes outlive a registration, so leaving this one undefined is not enough: an earlier call
    // may have defined it, and it has to be removed for the fact to take effect.
    if (facts.playServicesPresent.value_or(true))
        classes.defineClass(kAdvertisingIdClient, advertisingIdClient(device));
    else
        classes.removeClass(kAdvertisingIdClient);

    const int32_t sdkInt = facts.sdkInt.value_or(kDefaultSdkInt);
    classes.defineClass(kBuildVersion, ClassDef{.staticFields = {{"SDK_INT", [sdkInt] { return JValue(sdkInt); }}}});

    // Created once and captured, so each read of the current activity field gives the same object.
    auto activity = std::make_shared<JObject>(kActivityClass);
    classes.defineClass(engine::kPlayerClassName,
        ClassDef{.staticFields = {{engine::kCurrentActivityField, [activity] { return JValue(activity); }}}});
    return device;
}

} // namespace sdk
