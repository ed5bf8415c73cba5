/*
 * Shows a push as a desktop notification or as the window's banner, and brings its activation back
 * as a title and an address. show() picks the way anew for each push by asking the session bus who
 * owns the notification name. The first way ends in the application action, whose handler unpacks
 * the pair for the installed callback; the second calls the callback kept in the notifier's state.
 */
#include "hosts/desktop/prompts/Notifier.hpp"

#include "sdk/Sandbox.hpp"

namespace desktop {

namespace {

// In milliseconds; the name query blocks the calling thread for at most this long.
constexpr int kBusCallMs = 1000;

void onOpenNotification(GSimpleAction*, GVariant* parameter, gpointer data)
{
    const gchar* title = "";
    const gchar* url = "";
    // "&s" borrows the text from parameter without a copy, so neither pointer may be freed or kept
    // past this call.
    g_variant_get(parameter, "(&s&s)", &title, &url);
    (*static_cast<OpenNotification*>(data))(title, url);
}

} // namespace

void openInPushSandbox(const std::string& title, const std::string& url)
{
    if (sdk::Sandbox* push = sdk::findSandbox("push"))
        push->inject("opened", {{"title", title}, {"url", url}});
}

bool notificationServiceRuns()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // NameHasOwner doesn't start anything: a service the bus could launch on demand counts as
    // absent until it runs. An error or a timeout gives a null reply and so also means no service.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusCallMs, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

void installNotificationActions(GApplication* app, OpenNotification opened)
{
    GSimpleAction* action = g_simple_action_new(kOpenNotificationAction, G_VARIANT_TYPE("(ss)"));
    // The signal's closure owns this heap copy of the callback and deletes it when the handler
    // goes away.
    g_signal_connect_data(action, "activate", G_CALLBACK(onOpenNotification), new OpenNotification(std::move(opened)),
        [](gpointer data, GClosure*) { delete static_cast<OpenNotification*>(data); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
}

Notifier::Notifier(GApplication* app, ShowBanner banner, OpenNotification opened)
    : m_state(std::make_shared<State>(State{app, std::move(banner), std::move(opened)}))
{
}

void Notifier::show(const sdk::ShownNotification& n)
{
    // A notification the service shows outlives this process, so its activation goes
    // through the application, not through this object.
    if (m_state->app && g_application_get_is_registered(m_state->app) && notificationServiceRuns()) {
        GNotification* notification = g_notification_new(n.title.c_str());
        g_notification_set_body(notification, n.body.c_str());
        // The notification needs the "app." prefix to find the action, which is registered on the
        // application without it.
        std::string action = std::string("app.") + kOpenNotificationAction;
        g_notification_set_default_action_and_target_value(notification, action.c_str(),
            g_variant_new("(ss)", n.title.c_str(), n.url.c_str()));
        // A later push with the same id replaces this one on the desktop; pushes without an id
        // stay separate.
        g_application_send_notification(m_state->app, n.id.empty() ? nullptr : n.id.c_str(), notification);
        g_object_unref(notification);
        return;
    }
    if (!m_state->banner)
        return;
    // The closure holds its own copies, so activating the banner needs neither n nor this
    // notifier.
    m_state->banner(n.title, n.body, [opened = m_state->opened, title = n.title, url = n.url] {
        if (opened)
            opened(title, url);
    });
}

sdk::SandboxPushSdk::NotificationPresenter Notifier::presenter()
{
    std::weak_ptr<State> state = m_state;
    return [this, state](const sdk::ShownNotification& n) {
        if (!state.expired())
            show(n);
    };
}

} // namespace desktop
