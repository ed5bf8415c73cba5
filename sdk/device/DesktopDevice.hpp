#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

// What the desktop says about itself where a phone would ask Android. Unset facts take the
// desktop's own answer.
struct DesktopDeviceFacts {
    std::optional<bool> webViewAvailable;     // default true
    std::optional<std::string> countryUsim;   // default "": a desktop has no SIM
    std::optional<std::string> countryNative; // default: the territory of the messages locale
    std::optional<std::string> adid;          // default: the id kept in dataDir
    std::optional<int32_t> sdkInt;            // default 34
    std::optional<bool> notificationsEnabled; // default true
    std::optional<bool> playServicesPresent;  // default true; false leaves no advertising id client
    // Where the advertising id is kept. Empty: an id for this registration only.
    std::filesystem::path dataDir;
};

// The live side of the registered classes: the notification state and the host's handlers
// for the two notification actions. Main thread only.
class DesktopDevice {
public:
    explicit DesktopDevice(DesktopDeviceFacts facts);

    const DesktopDeviceFacts& facts() const { return m_facts; }

    bool notificationsEnabled() const { return m_notificationsEnabled; }
    // The host's settings screen (or a test) changes it.
    void setNotificationsEnabled(bool enabled) { m_notificationsEnabled = enabled; }

    // Run by ArdoPlugin.gotoNotificationSetting and .checkNotificationPermission. Empty: only
    // the call is recorded.
    std::function<void()> onGotoNotificationSetting;
    std::function<void()> onCheckNotificationPermission;

    // The action calls made so far, by method name, in order.
    const std::vector<std::string>& actionCalls() const { return m_actionCalls; }

    // The advertising id as the facts give it; throws std::runtime_error when the data folder
    // cannot hold one.
    std::string advertisingId();

    // The country by the device's settings: the override, or the locale as it is now.
    std::string nativeCountry() const;

    void recordAction(const std::string& method);

private:
    DesktopDeviceFacts m_facts;
    bool m_notificationsEnabled;
    std::vector<std::string> m_actionCalls;
    std::string m_sessionAdid; // used when there is no data folder
};

// Defines the Java classes a phone would have (ArdoPlugin, VantrelPlugin, the advertising id
// client, Build$VERSION and the player class) in engine::nativeClasses(), replacing earlier
// definitions. The classes hold the returned device.
std::shared_ptr<DesktopDevice> registerDesktopNativeClasses(const DesktopDeviceFacts& facts);

} // namespace sdk
