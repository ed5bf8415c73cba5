#pragma once

#include "sdk/push/SandboxPushSdk.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

// What activating a shown push does: the title and launch address it carried ("" for none).
using OpenNotification = std::function<void(const std::string& title, const std::string& url)>;
// The window's own banner for a push, for desktops without a notification service.
using ShowBanner =
    std::function<void(const std::string& title, const std::string& body, std::function<void()> activate)>;

// Hands an opened push to the push sandbox of the running process, as the device does when
// the player clicks one: the app started after the push was shown hears of it too.
void openInPushSandbox(const std::string& title, const std::string& url);

// The application action a desktop notification activates ("app.open-notification", with the
// title and the launch address). Install it once, before the application is registered.
inline constexpr const char* kOpenNotificationAction = "open-notification";
void installNotificationActions(GApplication* app, OpenNotification opened = openInPushSandbox);

// Shows the pushes the sandbox delivers: as a GNotification of app where a notification
// service runs (its activation comes back through the action above), otherwise through the
// window's banner, whose activation calls opened. It watches the service's name on the
// session bus for as long as it lives and never waits on the bus: a push that comes before
// the first answer of the watch is shown once that answer is in.
class Notifier {
public:
    Notifier(GApplication* app, ShowBanner banner, OpenNotification opened = openInPushSandbox);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void show(const sdk::ShownNotification& notification);

    // For SandboxPrompts::notificationPresenter: does nothing once this notifier is gone.
    sdk::SandboxPushSdk::NotificationPresenter presenter();

    enum class Service { Unknown, Absent, Present };
    // What the watch last heard of the notification service.
    Service service() const { return m_state->service; }

private:
    struct State {
        GApplication* app;
        ShowBanner banner;
        OpenNotification opened;
        Service service = Service::Unknown;
        std::vector<sdk::ShownNotification> waiting;
    };
    static void present(State& state, const sdk::ShownNotification& notification);
    static void onServiceChanged(std::weak_ptr<State>& state, Service service);

    std::shared_ptr<State> m_state;
    guint m_watch = 0;
};

} // namespace desktop
