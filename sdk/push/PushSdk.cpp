/*
 * Puts one reporting layer in front of every push SDK implementation. Each public call is first
 * passed to reportCall with its arguments where they matter, then handed to the matching Impl
 * method or to one of the two signals that hold the handlers. The same code converts permission
 * states to and from names and owns the process-wide SDK instance, which has to be installed
 * before push() is used.
 */
#include "sdk/push/PushSdk.hpp"

#include "sdk/Sandbox.hpp"

#include <array>
#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kSdkName = "push";

// The position in this list is the enum's number, and both conversions rely on that, so the order
// must follow PushPermission.
constexpr std::array<const char*, 5> kPermissionNames = {
    "NotDetermined", "Denied", "Authorized", "Provisional", "Ephemeral",
};

constexpr std::array<const char*, 7> kLogLevelNames = {
    "None", "Fatal", "Error", "Warn", "Info", "Debug", "Verbose",
};

const char* logLevelName(PushLogLevel level)
{
    // A negative value turns into a huge index here, so the single upper bound check covers both
    // ends.
    auto index = static_cast<std::size_t>(level);
    return index < kLogLevelNames.size() ? kLogLevelNames[index] : "?";
}

std::unique_ptr<PushSdk>& installed()
{
    static std::unique_ptr<PushSdk> sdk;
    return sdk;
}

} // namespace

const char* pushPermissionName(PushPermission permission)
{
    auto index = static_cast<std::size_t>(permission);
    return index < kPermissionNames.size() ? kPermissionNames[index] : "NotDetermined";
}

std::optional<PushPermission> pushPermissionFrom(const nlohmann::json& nameOrNumber)
{
    // Only whole numbers in range are taken: 2 gives Authorized, while 5, -1 and 2.0 give nullopt.
    // The check has to come before the cast, which would accept any number.
    if (nameOrNumber.is_number_integer()) {
        auto number = nameOrNumber.get<long long>();
        if (number >= 0 && number < static_cast<long long>(kPermissionNames.size()))
            return static_cast<PushPermission>(number);
        return std::nullopt;
    }
    if (nameOrNumber.is_string()) {
        // Names must match exactly, including case.
        const auto& name = nameOrNumber.get_ref<const std::string&>();
        for (std::size_t i = 0; i < kPermissionNames.size(); ++i)
            if (name == kPermissionNames[i])
                return static_cast<PushPermission>(i);
    }
    return std::nullopt;
}

void PushSdk::setLogLevel(PushLogLevel level)
{
    reportCall(kSdkName, "setLogLevel", {{"level", logLevelName(level)}});
    setLogLevelImpl(level);
}

void PushSdk::setAlertLevel(PushLogLevel level)
{
    reportCall(kSdkName, "setAlertLevel", {{"level", logLevelName(level)}});
    setAlertLevelImpl(level);
}

void PushSdk::initialize(const std::string& appId)
{
    reportCall(kSdkName, "initialize", {{"app_id", appId}});
    initializeImpl(appId);
}

PushSdk::HandlerId PushSdk::addNotificationOpenedHandler(OpenedHandler handler)
{
    reportCall(kSdkName, "addNotificationOpenedHandler");
    // The handler is subscribed before the hook runs, because an implementation may use the hook
    // to hand over notifications it has held, and those need a handler to go to.
    HandlerId id = m_opened.subscribe(std::move(handler));
    onNotificationOpenedHandlerAdded();
    return id;
}

void PushSdk::removeNotificationOpenedHandler(HandlerId id)
{
    reportCall(kSdkName, "removeNotificationOpenedHandler");
    m_opened.unsubscribe(id);
}

PushSdk::HandlerId PushSdk::addPermissionObserver(PermissionObserver observer)
{
    reportCall(kSdkName, "addPermissionObserver");
    return m_permission.subscribe(std::move(observer));
}

void PushSdk::removePermissionObserver(HandlerId id)
{
    reportCall(kSdkName, "removePermissionObserver");
    m_permission.unsubscribe(id);
}

PushPermission PushSdk::permission()
{
    reportCall(kSdkName, "permission");
    return permissionImpl();
}

std::shared_ptr<PushPromptOperation> PushSdk::promptForPushNotifications()
{
    reportCall(kSdkName, "promptForPushNotifications");
    return promptForPushNotificationsImpl();
}

std::string PushSdk::subscriptionUserId()
{
    reportCall(kSdkName, "subscriptionUserId");
    return subscriptionUserIdImpl();
}

void PushSdk::setPushEnabled(bool enabled)
{
    reportCall(kSdkName, "setPushEnabled", {{"enabled", enabled}});
    setPushEnabledImpl(enabled);
}

void PushSdk::clearAllNotifications()
{
    reportCall(kSdkName, "clearAllNotifications");
    clearAllNotificationsImpl();
}

void PushSdk::postNotification(const nlohmann::ordered_json& options, PostCallback onDone)
{
    reportCall(kSdkName, "postNotification", {{"options", options}});
    // The callback is moved on, so from here the implementation alone is responsible for running
    // it.
    postNotificationImpl(options, std::move(onDone));
}

PushSdk& push()
{
    // Code that can do without push should use pushOrNull(), which returns null instead of
    // throwing.
    if (!installed())
        throw std::logic_error("no push SDK installed");
    return *installed();
}

PushSdk* pushOrNull()
{
    return installed().get();
}

void setPush(std::unique_ptr<PushSdk> sdk)
{
    // The old SDK is destroyed here along with its subscribed handlers, so references from push()
    // and handler ids from it are void. Passing null uninstalls the SDK.
    installed() = std::move(sdk);
}

} // namespace sdk
