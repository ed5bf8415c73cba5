#pragma once

#include "sdk/push/SandboxPushSdk.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace desktop {

// What activating a shown push does: the title and launch address it carried ("" for none).
using OpenNotification = std::function<void(const std::string& title, const std::string& url)>;
// The window's own banner for a push, for desktops without a notification service.
using ShowBanner =
    std::function<void(const std::string& title, const std::string& body, std::function<void()> activate)>;

// Hands an opened push to the push sandbox of the running process, as the device does when
// the player clicks one: the app started after the push was shown hears of it too.
void openInPushSandbox(const std::string& title, const std::string& url);

// Whether org.freedesktop.Notifications has an owner on the session bus.
bool notificationServiceRuns();

// The application action a desktop notification activates ("app.open-notification", with the
// title and the launch address). Install it once, before the application is registered.
inline constexpr const char* kOpenNotificationAction = "open-notification";
void installNotificationActions(GApplication* app, OpenNotification opened = openInPushSandbox);

// Shows the pushes the sandbox delivers: as a GNotification of app where a notification
// service runs (its activation comes back through the action above), otherwise through the
// window's banner, whose activation calls opened.
class Notifier {
public:
    Notifier(GApplication* app, ShowBanner banner, OpenNotification opened = openInPushSandbox);

    void show(const sdk::ShownNotification& notification);

    // For SandboxPrompts::notificationPresenter: does nothing once this notifier is gone.
    sdk::SandboxPushSdk::NotificationPresenter presenter();

private:
    struct State {
        GApplication* app;
        ShowBanner banner;
        OpenNotification opened;
    };
    std::shared_ptr<State> m_state;
};

} // namespace desktop
