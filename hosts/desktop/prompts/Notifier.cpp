/*
 * Routes each push either to the desktop's notification service or to the window's banner. The bus
 * name watch reports through onServiceChanged, which records the answer and presents what show()
 * queued while the service was still Unknown; present() picks the route. The State is shared so
 * that the watch's callbacks can hold it weakly. A click on a desktop notification returns as an
 * application action, while a click on a banner calls the stored function directly.
 */
#include "hosts/desktop/prompts/Notifier.hpp"

#include "sdk/Sandbox.hpp"

namespace desktop {

namespace {

constexpr const char* kNotificationService = "org.freedesktop.Notifications";

void onOpenNotification(GSimpleAction*, GVariant* parameter, gpointer data)
{
    // The "&s" format lends pointers into the parameter, valid only during this call; the strings
    // handed on are copies. The action's declared type "(ss)" guarantees the shape.
    const gchar* title = "";
    const gchar* url = "";
    g_variant_get(parameter, "(&s&s)", &title, &url);
    (*static_cast<OpenNotification*>(data))(title, url);
}

} // namespace

void openInPushSandbox(const std::string& title, const std::string& url)
{
    // Without a push sandbox the opened push is dropped.
    if (sdk::Sandbox* push = sdk::findSandbox("push"))
        push->inject("opened", {{"title", title}, {"url", url}});
}

void installNotificationActions(GApplication* app, OpenNotification opened)
{
    GSimpleAction* action = g_simple_action_new(kOpenNotificationAction, G_VARIANT_TYPE("(ss)"));
    // The handler is moved to the heap and owned by the signal connection, whose destroy function
    // deletes it.
    g_signal_connect_data(action, "activate", G_CALLBACK(onOpenNotification), new OpenNotification(std::move(opened)),
        [](gpointer data, GClosure*) { delete static_cast<OpenNotification*>(data); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
}

Notifier::Notifier(GApplication* app, ShowBanner banner, OpenNotification opened)
    : m_state(std::make_shared<State>(State{app, std::move(banner), std::move(opened)}))
{
    // The watch may answer after this notifier is gone; it holds the state weakly.
    auto appeared = +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        onServiceChanged(*static_cast<std::weak_ptr<State>*>(data), Service::Present);
    };
    auto vanished = +[](GDBusConnection*, const gchar*, gpointer data) {
        onServiceChanged(*static_cast<std::weak_ptr<State>*>(data), Service::Absent);
    };
    // The watch owns this heap weak_ptr and frees it through the last function once it needs it no
    // more.
    m_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kNotificationService, G_BUS_NAME_WATCHER_FLAGS_NONE, appeared,
                               vanished, new std::weak_ptr<State>(m_state),
                               [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

Notifier::~Notifier()
{
    g_bus_unwatch_name(m_watch);
}

void Notifier::onServiceChanged(std::weak_ptr<State>& weak, Service service)
{
    std::shared_ptr<State> state = weak.lock();
    if (!state)
        return;
    state->service = service;
    // Taken out before presenting, so a banner callback that leads to another push cannot change
    // the list being walked. The clear is there because a moved-from vector's content is
    // unspecified.
    std::vector<sdk::ShownNotification> waiting = std::move(state->waiting);
    state->waiting.clear();
    for (const sdk::ShownNotification& n : waiting)
        present(*state, n);
}

void Notifier::show(const sdk::ShownNotification& n)
{
    if (m_state->service == Service::Unknown)
        m_state->waiting.push_back(n);
    else
        present(*m_state, n);
}

void Notifier::present(State& state, const sdk::ShownNotification& n)
{
    // A notification the service shows outlives this process, so its activation goes
    // through the application, not through this object.
    if (state.service == Service::Present && state.app && g_application_get_is_registered(state.app)) {
        GNotification* notification = g_notification_new(n.title.c_str());
        g_notification_set_body(notification, n.body.c_str());
        std::string action = std::string("app.") + kOpenNotificationAction;
        g_notification_set_default_action_and_target_value(notification, action.c_str(),
            g_variant_new("(ss)", n.title.c_str(), n.url.c_str()));
        // A later notification with the same id replaces the earlier one; a null id lets each
        // stand by itself.
        g_application_send_notification(state.app, n.id.empty() ? nullptr : n.id.c_str(), notification);
        g_object_unref(notification);
        return;
    }
    if (!state.banner)
        return;
    // Title and address are copied, since the click can come long after n is gone.
    state.banner(n.title, n.body, [opened = state.opened, title = n.title, url = n.url] {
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
