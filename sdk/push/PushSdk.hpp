#pragma once

#include "engine/Signal.hpp"
#include "engine/Task.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

// The push SDK's levels, for its device log and for its visual alerts.
enum class PushLogLevel {
    None = 0,
    Fatal = 1,
    Error = 2,
    Warn = 3,
    Info = 4,
    Debug = 5,
    Verbose = 6,
};

// Notification permission, numbered as the SDK numbers it.
enum class PushPermission {
    NotDetermined = 0,
    Denied = 1,
    Authorized = 2,
    Provisional = 3,
    Ephemeral = 4,
};

// "NotDetermined", "Denied", "Authorized", "Provisional" or "Ephemeral".
const char* pushPermissionName(PushPermission permission);
// The state for a name above or for its number (0 to 4); nullopt for anything else.
std::optional<PushPermission> pushPermissionFrom(const nlohmann::json& nameOrNumber);

struct PushNotification {
    std::string title;
    std::string launchUrl; // "" when the notification has none
};

// What the SDK hands to an opened-notification handler. The notification can be missing
// when the SDK could not rebuild it from the intent that opened the app.
struct PushOpenedResult {
    std::optional<PushNotification> notification;
};

// The player's answer to the permission prompt, or the SDK's error instead of one.
struct PushPromptAnswer {
    std::optional<PushPermission> state; // set when the player answered
    std::string error;                   // set when there is no answer
};
using PushPromptOperation = engine::Operation<PushPromptAnswer>;

// The service's answer to a post: its response map, or the error that stood in its way.
struct PushPostResult {
    std::optional<nlohmann::json> response; // an object of texts to values
    std::string error;
};

// The OneSignal push SDK as the app uses it. Calls are made on the main thread; events and
// answers come later, never inside the call.
class PushSdk {
public:
    using OpenedHandler = std::function<void(const PushOpenedResult&)>;
    using PermissionObserver = std::function<void(PushPermission current, PushPermission previous)>;
    using PostCallback = std::function<void(PushPostResult)>;
    using HandlerId = std::uint64_t;

    PushSdk() = default;
    PushSdk(const PushSdk&) = delete;
    PushSdk& operator=(const PushSdk&) = delete;
    virtual ~PushSdk() = default;

    void setLogLevel(PushLogLevel level);
    void setAlertLevel(PushLogLevel level);

    // Starts the SDK for the push service's app id. Until then there is no subscription,
    // a prompt answers an error and a post fails.
    void initialize(const std::string& appId);

    // Opened notifications, on the main thread. A notification opened while no handler is
    // subscribed is kept by the SDK and handed to the first handler that subscribes.
    HandlerId addNotificationOpenedHandler(OpenedHandler handler);
    void removeNotificationOpenedHandler(HandlerId id);

    // Changes of the notification permission, on the main thread, with the state before.
    HandlerId addPermissionObserver(PermissionObserver observer);
    void removePermissionObserver(HandlerId id);

    PushPermission permission();

    // Shows the system's permission prompt once the state is not determined; otherwise the
    // answer is the state as it stands. The operation completes on the main thread with the
    // answer, or with an error (SDK not initialised, prompt not available).
    std::shared_ptr<PushPromptOperation> promptForPushNotifications();

    // The push subscription's user id (the player id of this device), "" while there is none.
    std::string subscriptionUserId();

    // Switches delivery of pushes to this device on or off.
    void setPushEnabled(bool enabled);

    // Removes the notifications the device shows.
    void clearAllNotifications();

    // Posts a notification described by the option map (an object, its keys in the order
    // the app gives them). onDone runs once, with the service's response or an error (SDK
    // not initialised, map refused, network). It may run on any thread, as the vendor SDK
    // completes on its own: callers hop to the main thread themselves.
    void postNotification(const nlohmann::ordered_json& options, PostCallback onDone);

protected:
    virtual void setLogLevelImpl(PushLogLevel level) = 0;
    virtual void setAlertLevelImpl(PushLogLevel level) = 0;
    virtual void initializeImpl(const std::string& appId) = 0;
    virtual PushPermission permissionImpl() = 0;
    virtual std::shared_ptr<PushPromptOperation> promptForPushNotificationsImpl() = 0;
    virtual std::string subscriptionUserIdImpl() = 0;
    virtual void setPushEnabledImpl(bool enabled) = 0;
    virtual void clearAllNotificationsImpl() = 0;
    virtual void postNotificationImpl(const nlohmann::ordered_json& options, PostCallback onDone) = 0;
    // A handler was added to the opened-notification event.
    virtual void onNotificationOpenedHandlerAdded() {}

    // Implementations raise the events through these, on the main thread.
    void raiseNotificationOpened(const PushOpenedResult& result) const { m_opened.emit(result); }
    void raisePermissionChanged(PushPermission current, PushPermission previous) const
    {
        m_permission.emit(current, previous);
    }
    bool hasNotificationOpenedHandlers() const { return !m_opened.empty(); }

private:
    engine::Signal<const PushOpenedResult&> m_opened;
    engine::Signal<PushPermission, PushPermission> m_permission;
};

// The push SDK of the running process. Hosts install one at process start; push() throws
// std::logic_error while none is installed.
PushSdk& push();
PushSdk* pushOrNull();
void setPush(std::unique_ptr<PushSdk> sdk);

} // namespace sdk
