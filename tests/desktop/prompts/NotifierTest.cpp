/*
 * Runs a Notifier against the session bus and checks which way a push goes: to the notification
 * service when one owns the bus name, and to the banner callback when none does. The fixture
 * shares a single registered GtkApplication between tests, and clicks from both routes end up in
 * its opened list. FakeNotificationService plays the service on a bus connection of its own, while
 * SilentBusDaemon cuts this process off from the daemon. Replies, signals and name changes are
 * delivered by the main loop, so a test has to iterate it before it can see them.
 */
#include "GtkLoop.hpp"
#include "hosts/desktop/prompts/Notifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace desktop {
namespace {

using namespace desktop::test;

// One registered application for the test program (a process registers only one on the
// bus), with the notification action reaching the running test.
struct NotifierTest : ::testing::Test {
    // Borrowed from the static application made in SetUp, so no test unrefs it.
    GApplication* app = nullptr;
    // Title and url of each opening, written by two routes: the installed notification action and
    // the callback from keep().
    std::vector<std::pair<std::string, std::string>> opened;
    // The action handler outlives any one fixture and so cannot capture it; it looks here instead.
    // SetUp points this at the current test and TearDown clears it, so an activation between tests
    // is dropped and does not reach a destroyed fixture.
    static inline NotifierTest* running = nullptr;

    void SetUp() override
    {
        // Throws when there is no display, which fails the test before any widget or application
        // exists.
        initGtk();
        running = this;
        // The lambda runs on the first SetUp and later tests get the same pointer, which keeps the
        // process to one registration.
        static GtkApplication* shared = [] {
            // With NON_UNIQUE the application does not claim its id on the bus, so two test
            // programs running at once do not turn into a primary and a remote of each other.
            GtkApplication* made = gtk_application_new("org.vantrel.tests.Prompts", G_APPLICATION_NON_UNIQUE);
            installNotificationActions(G_APPLICATION(made), [](const std::string& title, const std::string& url) {
                if (running)
                    running->opened.emplace_back(title, url);
            });
            // A gtest ASSERT returns void and cannot be used in a lambda that returns a pointer,
            // so a failed registration is reported with ADD_FAILURE and the pointer is still
            // returned.
            GError* error = nullptr;
            if (!g_application_register(G_APPLICATION(made), nullptr, &error))
                ADD_FAILURE() << (error ? error->message : "");
            return made;
        }();
        app = G_APPLICATION(shared);
        // The static lambda reports a failed registration in the first test alone; this check
        // stops each later test as well.
        ASSERT_TRUE(g_application_get_is_registered(app));
    }
    void TearDown() override { running = nullptr; }

    // For the Notifier's open callback, which a banner's activation runs. It captures the fixture,
    // so a notifier holding it must end before the test does; a local in the test body does.
    OpenNotification keep()
    {
        return [this](const std::string& title, const std::string& url) { opened.emplace_back(title, url); };
    }
};

// Whether the notification service's name has an owner on the session bus (the test may wait).
bool serviceOnTheBus()
{
    // This is the process's shared connection, so the unref below gives back one reference and
    // does not close it. Having no bus at all counts as having no service.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // The question goes to the bus daemon, not to the service, so it is answered even when nobody
    // owns the name. The call blocks without running the main loop.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    // Stays FALSE when the call fails, so an error reads as no service.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// What the banner callback was handed, kept so the test can look at it first and activate it
// later.
struct Banner {
    std::string title;
    std::string body;
    std::function<void()> activate;
};

TEST_F(NotifierTest, WithoutANotificationServiceThePushIsABannerThatOpensIt)
{
    ASSERT_FALSE(serviceOnTheBus()); // the test session has none
    std::vector<Banner> banners;
    Notifier notifier(app, [&](const std::string& t, const std::string& b, std::function<void()> a) {
        banners.push_back({t, b, std::move(a)});
    }, keep());
    // Shown before the watch of the service has answered: the banner comes with the answer.
    notifier.presenter()({"n-1", "Daily bonus", "Come back for coins", "vantrel://open?page=bonus"});
    // The watch's answer arrives through the main loop, so the banner cannot be expected straight
    // after the call.
    ASSERT_TRUE(iterateUntil([&] { return !banners.empty(); }));
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0].title, "Daily bonus");
    EXPECT_EQ(banners[0].body, "Come back for coins");
    // Showing the banner must not count as opening it.
    EXPECT_TRUE(opened.empty());
    // Checked without running the loop in between: activating a banner calls the open callback
    // directly.
    banners[0].activate();
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{{"Daily bonus", "vantrel://open?page=bonus"}}));
}

// No open callback is passed here, so an activation has to reach the opened handler registered on
// the push sandbox. The second half calls a presenter that has outlived its notifier.
TEST_F(NotifierTest, ABannerOpensThroughThePushSandboxOfTheRunningProcess)
{
    std::vector<std::pair<std::string, std::string>> heard;
    {
        // Declared before the notifier and so destroyed after it, which also leaves the presenter
        // held by push without its notifier for a moment.
        sdk::SandboxPushSdk push;
        push.addNotificationOpenedHandler([&](const sdk::PushOpenedResult& r) {
            heard.emplace_back(r.notification->title, r.notification->launchUrl);
        });
        std::function<void()> activate;
        Notifier notifier(app, [&](const std::string&, const std::string&, std::function<void()> a) {
            activate = std::move(a);
        });
        push.setNotificationPresenter(notifier.presenter());
        // Body and url are empty on purpose: the opening must still be reported, with an empty
        // launchUrl.
        notifier.show({"n-1", "Daily bonus", "", ""});
        ASSERT_TRUE(iterateUntil([&] { return bool(activate); }));
        activate();
        EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{{"Daily bonus", ""}}));
        // Drops the banner's closure while the notifier and the sandbox are both still alive.
        activate = nullptr;
    }
    // A presenter the sandbox kept does nothing once its notifier is gone.
    int banners = 0;
    // Lives outside the block below, so it is still callable after the notifier has been
    // destroyed.
    sdk::SandboxPushSdk::NotificationPresenter presenter;
    {
        Notifier notifier(app, [&](const std::string&, const std::string&, std::function<void()>) { ++banners; });
        presenter = notifier.presenter();
    }
    presenter({"n-2", "Late", "", ""});
    EXPECT_EQ(banners, 0);
}

// Stands in for a desktop's notification service on the session bus.
struct FakeNotificationService {
    // A private connection, apart from the shared one the application uses. The destructor can
    // close it without cutting off the process, and a filter on the shared connection leaves its
    // messages alone.
    GDBusConnection* bus = nullptr;
    guint object = 0;
    guint name = 0;
    // Set from the main loop once the bus grants the name; until then a client may find no
    // service.
    bool owned = false;
    struct Shown {
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
    };
    std::vector<Shown> shown;
    // false: Notify is answered only when the service goes, as a hung service would leave it.
    bool answers = true;
    // Each invocation here still owes one answer. Returning a value consumes the invocation, so it
    // must be answered once and not touched again.
    std::vector<GDBusMethodInvocation*> held;

    // GDBus calls this from the main loop, with the service as data. A Notify is recorded before
    // it is answered or held, so a test sees the push in shown even while the sender gets no
    // reply.
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakeNotificationService*>(data);
        if (std::string(method) == "Notify") {
            const gchar *appName, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter* actions;
            GVariant* hints;
            gint32 timeout;
            // The "&s" strings point into parameters and are not freed, but the array iterator and
            // the hints are owned here and released below. Shown copies the strings because
            // parameters does not outlast the call.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &appName, &replaces, &icon, &summary, &body, &actions,
                          &hints, &timeout);
            Shown s{summary, body, {}};
            const gchar* action;
            while (g_variant_iter_next(actions, "&s", &action))
                s.actions.emplace_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            self->shown.push_back(std::move(s));
            if (self->answers)
                self->answerNotify(invocation);
            else
                self->held.push_back(invocation);
        } else if (std::string(method) == "GetCapabilities") {
            const gchar* caps[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (std::string(method) == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "vantrel", "1", "1.2"));
        } else {
            // Reached by CloseNotification, which declares no out argument; a null value sends an
            // empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // Exports the object first and asks for the name last, so a client that sees the name appear
    // can call Notify at once. The name is granted later, through the main loop.
    FakeNotificationService()
    {
        static const char* xml = R"(<node><interface name="org.freedesktop.Notifications">
            <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
              <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
              <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
              <arg type="u" direction="out"/></method>
            <method name="CloseNotification"><arg type="u" direction="in"/></method>
            <method name="GetCapabilities"><arg type="as" direction="out"/></method>
            <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
              <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
            <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
            <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
          </interface></node>)";
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // MESSAGE_BUS_CONNECTION makes the connection greet the daemon and get a unique name,
        // without which it could not own a name.
        bus = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
        object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                                   this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        name = g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<FakeNotificationService*>(data)->owned = true; },
            nullptr, this, nullptr);
    }
    // Held calls are answered first, while the connection is still open. Giving up the name is
    // what tells a watching Notifier that the service has gone.
    ~FakeNotificationService()
    {
        for (GDBusMethodInvocation* invocation : held)
            answerNotify(invocation);
        g_bus_unown_name(name);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }

    void answerNotify(GDBusMethodInvocation* invocation)
    {
        // Ids count up from 1: the increment comes first, so the first Notify answered gets id 1,
        // the one a test passes to invoke.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(++answered)));
    }
    guint32 answered = 0;

    // The null destination makes this a broadcast, so the sender has to match the id against its
    // own notifications.
    void invoke(guint32 id, const char* action)
    {
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      "ActionInvoked", g_variant_new("(us)", id, action), nullptr);
    }
};

TEST_F(NotifierTest, WithANotificationServiceThePushIsADesktopNotificationThatOpensIt)
{
    FakeNotificationService service;
    // Without this wait the notifier could start before the name is owned and take the banner
    // route.
    ASSERT_TRUE(iterateUntil([&] { return service.owned; }));
    ASSERT_TRUE(serviceOnTheBus());
    int banners = 0;
    Notifier notifier(app, [&](const std::string&, const std::string&, std::function<void()>) { ++banners; });
    notifier.show({"n-1", "Daily bonus", "Come back for coins", "vantrel://open?page=bonus"});
    ASSERT_TRUE(iterateUntil([&] { return !service.shown.empty(); }));
    EXPECT_EQ(banners, 0);
    EXPECT_EQ(service.shown[0].summary, "Daily bonus");
    EXPECT_EQ(service.shown[0].body, "Come back for coins");
    EXPECT_TRUE(opened.empty());
    // One Notify has been answered so far, so its id is 1. The click comes back as the
    // application's action, whose handler writes to opened through running.
    service.invoke(1, "default");
    ASSERT_TRUE(iterateUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{{"Daily bonus", "vantrel://open?page=bonus"}}));
}

// One notifier lives through all three phases: no service, a service, and none again. Each phase
// waits for the notifier's own view of the bus, since the service may own the name before the
// notifier has heard of it.
TEST_F(NotifierTest, ThePushFollowsTheServiceAsItComesAndGoes)
{
    std::vector<std::string> banners;
    Notifier notifier(app, [&](const std::string& title, const std::string&, std::function<void()>) {
        banners.push_back(title);
    });
    ASSERT_TRUE(iterateUntil([&] { return notifier.service() == Notifier::Service::Absent; }));
    notifier.show({"before", "Before", "", ""});
    // Once the state is Absent the banner is made inside show, so no loop runs before this check.
    EXPECT_EQ(banners, std::vector<std::string>{"Before"});
    {
        FakeNotificationService service;
        ASSERT_TRUE(iterateUntil([&] { return notifier.service() == Notifier::Service::Present; }));
        notifier.show({"during", "During", "", ""});
        ASSERT_TRUE(iterateUntil([&] { return !service.shown.empty(); }));
        EXPECT_EQ(service.shown[0].summary, "During");
        EXPECT_EQ(banners, std::vector<std::string>{"Before"});
    }
    ASSERT_TRUE(iterateUntil([&] { return notifier.service() == Notifier::Service::Absent; }));
    notifier.show({"after", "After", "", ""});
    EXPECT_EQ(banners, (std::vector<std::string>{"Before", "After"}));
}

// Drops, while it lives, every message this process sends to the bus daemon, as a daemon
// that never answers would leave them; counts them. Filters run on GDBus's own thread.
struct SilentBusDaemon {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Atomic because the filter counts on GDBus's thread while the test reads on its own. The
    // filter gets a heap copy of the pointer, so a call still running during removal has a live
    // counter; the destroy callback frees that copy.
    std::shared_ptr<std::atomic<int>> dropped = std::make_shared<std::atomic<int>>(0);
    guint filter = g_dbus_connection_add_filter(bus,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
            // Incoming traffic and messages to other names pass, so a Notify to the service still
            // leaves. What is dropped is what asks the daemon itself, such as NameHasOwner.
            if (incoming || g_strcmp0(g_dbus_message_get_destination(message), "org.freedesktop.DBus") != 0)
                return message;
            ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
            // The filter owns the message it is given, so dropping it means releasing it and
            // returning null.
            g_object_unref(message);
            return nullptr;
        },
        new std::shared_ptr<std::atomic<int>>(dropped),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); });

    ~SilentBusDaemon()
    {
        g_dbus_connection_remove_filter(bus, filter);
        g_object_unref(bus);
    }
};

// The service records pushes but holds its answers, and after the first push the daemon is
// silenced too. Three more pushes must still arrive, with no banner in their place.
TEST_F(NotifierTest, APushWaitsOnNeitherTheBusNorTheService)
{
    FakeNotificationService service;
    service.answers = false;
    int banners = 0;
    Notifier notifier(app, [&](const std::string&, const std::string&, std::function<void()>) { ++banners; });
    // The first one also lets the application pick how it sends notifications, which asks
    // the bus once.
    notifier.show({"first", "First", "", ""});
    ASSERT_TRUE(iterateUntil([&] { return service.shown.size() == 1; }));

    SilentBusDaemon silent;
    for (const char* title : {"Second", "Third", "Fourth"})
        notifier.show({title, title, "", ""});
    EXPECT_EQ(banners, 0);
    // The first push plus the three of the loop, all delivered while the first is still
    // unanswered.
    ASSERT_TRUE(iterateUntil([&] { return service.shown.size() == 4; }));
    EXPECT_EQ(service.shown[3].summary, "Fourth");
    EXPECT_EQ(service.answered, 0u); // none of them was answered yet
    EXPECT_EQ(banners, 0);
    // Zero shows that these pushes put no question to the daemon, not merely that they survived a
    // lost one.
    EXPECT_EQ(*silent.dropped, 0);
}

} // namespace
} // namespace desktop
