/*
 * Drives the push manager against a sandbox SDK, a loopback HTTP server in place of the REST
 * service, a store that logs writes, and a clock advanced by hand. A scheduled push goes out
 * through the SDK, its answer is handled on the main thread in a later frame, and the tag and id
 * are then added to the static list and saved. Cancelling sends an HTTP DELETE and saves the
 * shortened list. Tests therefore run frames between an action and its check, and reset static
 * state whenever they imitate a new process. The last tests cover the text of the due time, which
 * depends on the process's time zone.
 */
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/data/StoredJson.hpp"
#include "app/common/push/OneSignalManager.hpp"
#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/push/PushRestApi.hpp"
#include "sdk/push/SandboxPushSdk.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace vantrel {
namespace {

// What happened, in order, across the main thread and the loopback server's thread.
class EventLog {
public:
    void add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    // Hands over the events and empties the log under one lock, so a test can discard what its
    // set-up caused and then see just the events of the step it checks.
    std::vector<std::string> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A memory store that also logs every write of the local push list.
class RecordingPrefs final : public engine::PrefStore {
public:
    explicit RecordingPrefs(EventLog& log) : m_log(log) {}
    std::string getString(const std::string& key, const std::string& def) override { return m_inner.getString(key, def); }
    int32_t getInt(const std::string& key, int32_t def) override { return m_inner.getInt(key, def); }
    // The entry carries the whole text, which lets a test check both the content of each save and
    // its place among the DELETE requests.
    void setString(const std::string& key, const std::string& value) override
    {
        if (key == Environment::KEY_LOCAL_PUSH_LIST)
            m_log.add("write " + value);
        m_inner.setString(key, value);
    }
    void setInt(const std::string& key, int32_t value) override { m_inner.setInt(key, value); }
    bool hasKey(const std::string& key) override { return m_inner.hasKey(key); }
    void deleteKey(const std::string& key) override { m_inner.deleteKey(key); }
    std::vector<Entry> entries() override { return m_inner.entries(); }

private:
    EventLog& m_log;
    engine::MemoryPrefStore m_inner;
};

// The store, clock, log and server last for the whole test, while startProcess replaces the
// runtime, SDK, REST client and manager. Calling it twice therefore imitates a restart on the same
// device.
class OneSignalManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs on the server's thread, hence the locked log and the atomic status. The request is
        // logged before the response goes out, so once the client has its answer the event is
        // already recorded. The pattern's group captures the notification id.
        m_server.http().Delete(R"(/api/v1/notifications/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            log.add("DELETE " + std::string(req.matches[1]) + " app_id=" + req.get_param_value("app_id"));
            res.status = m_status.load();
            res.set_content("{}", "application/json");
        });
        m_server.start();
    }

    void TearDown() override
    {
        // The SDK and REST client go before the runtime, and the prefs go last, so whatever runs
        // while the runtime is torn down still finds a store.
        sdk::setPush(nullptr);
        sdk::setPushRest(nullptr);
        rt.reset();
        engine::setPrefs(nullptr);
    }

    // A new process of the app on the same device store: runtime, settings, push SDK, the
    // REST API on loopback, and the manager started.
    void startProcess(sdk::PushDeviceFacts facts = {}, bool automatic = true)
    {
        // Destroys the old runtime first. Assigning alone would build the new one while the old
        // one still existed.
        rt.reset();
        rt = std::make_unique<engine::Runtime>(clock);
        engine::setPrefs(&store);
        // Static state outlives the runtime, so a simulated restart has to reset it explicitly.
        resetProcessState();
        auto sandbox = std::make_unique<sdk::SandboxPushSdk>(facts);
        sandbox->setAutomatic(automatic);
        // The raw pointer is taken before ownership moves to setPush, and is valid until another
        // SDK is installed or this one is removed.
        push = sandbox.get();
        sdk::setPush(std::move(sandbox));
        sdk::setPushRest(std::make_unique<sdk::PushRestApi>(m_server.url("")));
        manager = &engine::Object::create("OneSignalManager").addComponent<OneSignalManager>();
        frames();
    }

    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // Time passes only here: each step moves the clock by a sixtieth of a second and then
            // runs one frame.
            clock.advance(1.0 / 60);
            rt->frame();
        }
    }

    // Schedules a push in manual mode and has the service answer it with the given response.
    void scheduleAnswered(const std::string& tag, const nlohmann::json& response)
    {
        // Needs a process started with automatic off, or switched to it, so that the answer comes
        // from the test. The frame at the end lets the manager handle the answer. A failing ASSERT
        // leaves just this helper, not the calling test.
        OneSignalManager::sendPostNotification("title", "message", 60, tag);
        ASSERT_TRUE(push->inject("post_response", {{"response", response}}));
        frames();
    }

    std::vector<localPushInfo> list() const
    {
        // Keeps the container's own order, which the tests rely on: a record added first comes
        // first, whatever its id.
        std::vector<localPushInfo> out;
        for (const auto& [id, info] : OneSignalManager::m_localPush)
            out.push_back(info);
        return out;
    }

    void setStatus(int status) { m_status = status; }

    // Declared before the store, which keeps a reference to it; members are destroyed in reverse
    // order, so the log outlives the store.
    EventLog log;
    RecordingPrefs store{log};
    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> rt;
    sdk::SandboxPushSdk* push = nullptr;
    OneSignalManager* manager = nullptr;

private:
    engine::test::LoopbackServer m_server;
    // Set by the test's thread and read by the server's, so it is atomic.
    std::atomic<int> m_status = 200;
};

TEST_F(OneSignalManagerTest, StartUpSilencesAndInitialisesTheSdk)
{
    startProcess();
    EXPECT_TRUE(push->initialized());
    EXPECT_EQ(push->appId(), Environment::oneSignal_AppID);
    EXPECT_EQ(push->logLevel(), sdk::PushLogLevel::None);
    EXPECT_EQ(push->alertLevel(), sdk::PushLogLevel::None);
}

TEST_F(OneSignalManagerTest, StartUpLoadsTheStoredListInItsOrder)
{
    struct Case {
        const char* name;
        // nullopt means that the key does not exist, which differs from a stored empty text.
        std::optional<std::string> stored;
        std::vector<localPushInfo> expected;
    };
    // The two records are stored as b, a with ids n-2, n-1, so sorting by either field would show
    // up as a wrong order.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}},
        {"empty text", "", {}},
        {"empty list", "[]", {}},
        {"two records", R"([{"tag":"b","id":"n-2"},{"tag":"a","id":"n-1"}])", {{"b", "n-2"}, {"a", "n-1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.deleteKey(Environment::KEY_LOCAL_PUSH_LIST);
        if (c.stored)
            store.setString(Environment::KEY_LOCAL_PUSH_LIST, *c.stored);
        // Planted in the static list before the start, to show that a new process ends up with the
        // stored records alone and not with leftovers.
        OneSignalManager::m_localPush.try_emplace("stale", localPushInfo{"x", "stale"});
        startProcess();
        EXPECT_EQ(list(), c.expected);
        EXPECT_FALSE(store.hasKey(unreadableKey(Environment::KEY_LOCAL_PUSH_LIST)));
    }
}

TEST_F(OneSignalManagerTest, UnreadableListIsKeptAsideAndTheListStartsEmpty)
{
    // One bad record rejects the whole list: in the third text n-1 is well formed, yet it is not
    // loaded either.
    const std::vector<std::string> cases = {
        "[{\"tag\":\"a\",\"id\":",            // does not parse
        R"({"tag":"a","id":"n-1"})",          // not a list
        R"([{"tag":"a","id":"n-1"},{"tag":1,"id":"n-2"}])", // a record of the wrong shape
        R"([{"tag":"a"}])",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // Removes the copy kept by the previous round, so the check below sees the one made by
        // this start.
        store.deleteKey(unreadableKey(Environment::KEY_LOCAL_PUSH_LIST));
        store.setString(Environment::KEY_LOCAL_PUSH_LIST, text);
        startProcess();
        EXPECT_TRUE(OneSignalManager::m_localPush.empty());
        EXPECT_EQ(store.getString(unreadableKey(Environment::KEY_LOCAL_PUSH_LIST), ""), text);
        EXPECT_FALSE(store.hasKey(Environment::KEY_LOCAL_PUSH_LIST));

        // The next confirmed push starts a fresh list and leaves the kept text alone.
        push->setAutomatic(false);
        // In manual mode the test chooses the id, so the saved text can be compared exactly.
        scheduleAnswered("t", {{"id", "n-9"}});
        EXPECT_EQ(store.getString(Environment::KEY_LOCAL_PUSH_LIST, ""), R"([{"tag":"t","id":"n-9"}])");
        EXPECT_EQ(store.getString(unreadableKey(Environment::KEY_LOCAL_PUSH_LIST), ""), text);
    }
}

TEST_F(OneSignalManagerTest, ScheduledPushIsPostedAndItsIdStoredWithTheTag)
{
    startProcess();
    // The due time is counted from the moment of the call, and the second may change during it.
    // Noting the time on both sides gives the possible values: with 100 before and 101 after, the
    // texts for 3700 and 3701 are both accepted.
    std::time_t before = std::time(nullptr);
    OneSignalManager::sendPostNotification("Bonus", "Come back", 3600, "daily");
    std::time_t after = std::time(nullptr);

    ASSERT_EQ(push->posts().size(), 1u);
    const nlohmann::ordered_json& options = push->posts()[0].options;
    // The options are ordered JSON, which iterates in insertion order, so the sequence of the keys
    // is checked along with their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : options.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"headings", "contents", "include_player_ids", "send_after"}));
    EXPECT_EQ(options["headings"], nlohmann::ordered_json({{"en", "Bonus"}}));
    EXPECT_EQ(options["contents"], nlohmann::ordered_json({{"en", "Come back"}}));
    EXPECT_EQ(options["include_player_ids"], nlohmann::ordered_json::array({push->subscriptionUserId()}));
    std::vector<std::string> possible;
    for (std::time_t t = before; t <= after; ++t)
        possible.push_back(OneSignalManager::sendAfterText(t + 3600).value());
    EXPECT_THAT(possible, testing::Contains(options["send_after"].get<std::string>()));

    EXPECT_TRUE(OneSignalManager::m_localPush.empty()); // the answer comes later
    // The sandbox answers by itself here, and the id is read after these frames because it comes
    // with that answer.
    frames(3);
    std::string id = push->posts()[0].id;
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(list(), (std::vector<localPushInfo>{{"daily", id}}));
    EXPECT_EQ(store.getString(Environment::KEY_LOCAL_PUSH_LIST, ""), R"([{"tag":"daily","id":")" + id + R"("}])");
}

TEST_F(OneSignalManagerTest, OnlyAnAnswerWithANewIdAddsARecord)
{
    struct Case {
        const char* name;
        nlohmann::json response; // null: the post failed
        std::vector<localPushInfo> expected;
    };
    // The first push always gets n-1. When the second is answered with n-1 again, the record keeps
    // tag a; it is neither duplicated nor renamed to b.
    const std::vector<Case> cases = {
        {"new id", {{"id", "n-2"}, {"recipients", 1}}, {{"a", "n-1"}, {"b", "n-2"}}},
        {"repeated id", {{"id", "n-1"}}, {{"a", "n-1"}}},
        {"no id", {{"recipients", 0}, {"errors", {"All included players are not subscribed"}}}, {{"a", "n-1"}}},
        {"failed post", nullptr, {{"a", "n-1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.deleteKey(Environment::KEY_LOCAL_PUSH_LIST);
        startProcess({}, false);
        scheduleAnswered("a", {{"id", "n-1"}});
        // Drops the save made for the first push, so the count below covers the second answer
        // alone.
        log.take();
        scheduleAnswered("b", c.response);
        EXPECT_EQ(list(), c.expected);
        // Two expected records mean that the second answer was accepted, which must cause exactly
        // one save. Otherwise the list is unchanged and must not be written at all.
        bool written = c.expected.size() == 2;
        EXPECT_EQ(log.take().size(), written ? 1u : 0u);
    }
}

TEST_F(OneSignalManagerTest, PostIsSentWithAnEmptyPlayerIdWhenThereIsNoSubscription)
{
    startProcess({sdk::PushPermission::Authorized, false, ""});
    OneSignalManager::sendPostNotification("t", "m", 10, "tag");
    ASSERT_EQ(push->posts().size(), 1u);
    EXPECT_EQ(push->posts()[0].options["include_player_ids"], nlohmann::ordered_json::array({""}));
}

TEST_F(OneSignalManagerTest, PostAnsweredOnAWorkerThreadReachesTheListOnTheMainThread)
{
    // A push SDK that completes posts on its own thread, as the vendor's does.
    class ThreadedPush final : public sdk::PushSdk {
    public:
        ~ThreadedPush() override
        {
            // Destroying a std::thread that is still joinable ends the program, so the destructor
            // joins in case the test has not.
            if (worker.joinable())
                worker.join();
        }
        std::thread worker;

    protected:
        void setLogLevelImpl(sdk::PushLogLevel) override {}
        void setAlertLevelImpl(sdk::PushLogLevel) override {}
        void initializeImpl(const std::string&) override {}
        sdk::PushPermission permissionImpl() override { return sdk::PushPermission::Authorized; }
        std::shared_ptr<sdk::PushPromptOperation> promptForPushNotificationsImpl() override { return nullptr; }
        std::string subscriptionUserIdImpl() override { return "player"; }
        void setPushEnabledImpl(bool) override {}
        void clearAllNotificationsImpl() override {}
        void postNotificationImpl(const nlohmann::ordered_json&, PostCallback onDone) override
        {
            // The callback is captured by copy, because the parameter is gone once this function
            // returns while the thread may still be running.
            worker = std::thread([onDone] { onDone({nlohmann::json{{"id", "w-1"}}, ""}); });
        }
    };
    startProcess();
    auto threaded = std::make_unique<ThreadedPush>();
    ThreadedPush& sdk = *threaded;
    sdk::setPush(std::move(threaded));
    // Installing the new SDK released the sandbox this pointed to, so the pointer is cleared.
    push = nullptr;

    OneSignalManager::sendPostNotification("t", "m", 10, "w");
    // After the join the callback has certainly finished, so the next two checks do not depend on
    // timing: the worker has left the list alone and queued one task. The frame then runs that
    // task on the main thread.
    sdk.worker.join();
    EXPECT_TRUE(OneSignalManager::m_localPush.empty());
    EXPECT_EQ(engine::mainQueue().pending(), 1u);
    frames();
    EXPECT_EQ(list(), (std::vector<localPushInfo>{{"w", "w-1"}}));
}

TEST_F(OneSignalManagerTest, RemovingATagCancelsItsPushesLastFirstAndRewritesAfterEach)
{
    startProcess({}, false);
    scheduleAnswered("A", {{"id", "n-1"}});
    scheduleAnswered("B", {{"id", "n-2"}});
    scheduleAnswered("A", {{"id", "n-3"}});
    log.take();

    OneSignalManager::RemoveNotification("A");
    const std::string app = Environment::oneSignal_AppID;
    // Each DELETE is followed by its own save before the next request. If the process ended after
    // the first pair, the store would no longer name n-3 but would still hold n-1, which remains
    // to be cancelled.
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "DELETE n-3 app_id=" + app,
                              R"(write [{"tag":"A","id":"n-1"},{"tag":"B","id":"n-2"}])",
                              "DELETE n-1 app_id=" + app,
                              R"(write [{"tag":"B","id":"n-2"}])",
                          }));
    EXPECT_EQ(list(), (std::vector<localPushInfo>{{"B", "n-2"}}));
}

TEST_F(OneSignalManagerTest, NothingIsCancelledForAnEmptyOrUnknownTag)
{
    startProcess({}, false);
    scheduleAnswered("A", {{"id", "n-1"}});
    log.take();
    // Tags match exactly: the lower-case "a" and "A " with a trailing space do not reach the
    // record tagged "A".
    for (const char* tag : {"", "a", "B", "A "}) {
        SCOPED_TRACE(tag);
        OneSignalManager::RemoveNotification(tag);
        EXPECT_TRUE(log.take().empty());
        EXPECT_EQ(list().size(), 1u);
    }
    // An empty id sends no request, which would otherwise appear in the log as a DELETE.
    OneSignalManager::CancelNotification("");
    EXPECT_TRUE(log.take().empty());
}

TEST_F(OneSignalManagerTest, AFailedCancelStillRemovesTheRecord)
{
    struct Case {
        const char* name;
        int status;
        bool closedPort;
    };
    const std::vector<Case> cases = {
        {"error status", 500, false},
        {"not found", 404, false},
        {"nothing listens", 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.deleteKey(Environment::KEY_LOCAL_PUSH_LIST);
        startProcess({}, false);
        setStatus(c.status);
        // Has to follow startProcess, which installs a client for the loopback server; this one
        // points to a port where nothing listens, so the request fails without any HTTP status.
        if (c.closedPort)
            sdk::setPushRest(std::make_unique<sdk::PushRestApi>(
                "http://127.0.0.1:" + std::to_string(engine::test::unusedLoopbackPort()), 2s));
        scheduleAnswered("A", {{"id", "n-1"}});
        scheduleAnswered("B", {{"id", "n-2"}});
        OneSignalManager::RemoveNotification("A");
        // The record goes however the request ends. Its id is then no longer stored, so a later
        // RemoveNotification for the same tag finds nothing to retry.
        EXPECT_EQ(list(), (std::vector<localPushInfo>{{"B", "n-2"}}));
        EXPECT_EQ(store.getString(Environment::KEY_LOCAL_PUSH_LIST, ""), R"([{"tag":"B","id":"n-2"}])");
        setStatus(200);
    }
}

TEST_F(OneSignalManagerTest, ListSurvivesARestartAndCanBeCancelledThen)
{
    startProcess({}, false);
    scheduleAnswered("A", {{"id", "n-1"}});
    scheduleAnswered("B", {{"id", "n-2"}});

    // The static list was reset, so both records can only come from the store.
    startProcess();
    EXPECT_EQ(list(), (std::vector<localPushInfo>{{"A", "n-1"}, {"B", "n-2"}}));
    log.take();
    OneSignalManager::RemoveNotification("B");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"DELETE n-2 app_id=" + Environment::oneSignal_AppID,
                                                    R"(write [{"tag":"A","id":"n-1"}])"}));

    // The list rewritten by the cancel is what the next start reads.
    startProcess();
    EXPECT_EQ(list(), (std::vector<localPushInfo>{{"A", "n-1"}}));
}

TEST_F(OneSignalManagerTest, OnlyTheFirstPermissionAnswerIsStored)
{
    using P = sdk::PushPermission;
    struct Case {
        const char* name;
        P previous;
        P current;
        std::optional<int> stored;
    };
    // A value is stored just for a change out of NotDetermined: 1 for Authorized and 0 for Denied.
    // Provisional is no final answer and stores nothing, and changes between Denied and Authorized
    // leave the key absent.
    const std::vector<Case> cases = {
        {"first allowed", P::NotDetermined, P::Authorized, 1},
        {"first refused", P::NotDetermined, P::Denied, 0},
        {"first provisional", P::NotDetermined, P::Provisional, std::nullopt},
        {"allowed later in the settings", P::Denied, P::Authorized, std::nullopt},
        {"refused later in the settings", P::Authorized, P::Denied, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.deleteKey(Environment::KEY_DEVICE_NOTIFICATION);
        startProcess({c.previous});
        ASSERT_TRUE(push->inject("permission", {{"current", static_cast<int>(c.current)}, {"previous", static_cast<int>(c.previous)}}));
        EXPECT_EQ(store.hasKey(Environment::KEY_DEVICE_NOTIFICATION), c.stored.has_value());
        // The default of -1 tells an absent key from a stored refusal, which is 0.
        EXPECT_EQ(store.getInt(Environment::KEY_DEVICE_NOTIFICATION, -1), c.stored.value_or(-1));
    }
}

TEST_F(OneSignalManagerTest, PromptAnswerIsStoredOnceThroughThePermissionChange)
{
    startProcess();
    auto prompt = push->promptForPushNotifications();
    frames();
    ASSERT_TRUE(prompt->isDone());
    EXPECT_EQ(store.getInt(Environment::KEY_DEVICE_NOTIFICATION, -1), 1);

    // This change comes after the first answer, so the stored 1 must not turn into 0.
    ASSERT_TRUE(push->inject("permission", {{"current", "Denied"}}));
    EXPECT_EQ(store.getInt(Environment::KEY_DEVICE_NOTIFICATION, -1), 1);
}

TEST_F(OneSignalManagerTest, OpenedNotificationSetsTheLaunchFields)
{
    struct Case {
        const char* name;
        nlohmann::json fields;
        std::string title;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"title and url", {{"title", "Daily bonus"}, {"url", "vantrel://open?link=reward"}}, "Daily bonus", "vantrel://open?link=reward"},
        {"title only", {{"title", "Daily bonus"}}, "Daily bonus", "old-url"},
        {"url only", {{"title", ""}, {"url", "vantrel://x"}}, "old-title", "vantrel://x"},
        {"neither", nlohmann::json::object(), "old-title", "old-url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startProcess();
        // Set after startProcess, because its reset of the process state would come between these
        // values and the event.
        Environment::launch_title = "old-title";
        Environment::launch_url = "old-url";
        ASSERT_TRUE(push->inject("opened", c.fields));
        EXPECT_EQ(Environment::launch_title, c.title);
        EXPECT_EQ(Environment::launch_url, c.url);
    }

    // A result whose notification could not be read changes nothing.
    OneSignalManager::OneSignalHandleNotificationOpened(sdk::PushOpenedResult{});
    // The last case above changed neither field, so the old values are still there to compare
    // with.
    EXPECT_EQ(Environment::launch_title, "old-title");
    EXPECT_EQ(Environment::launch_url, "old-url");
}

TEST_F(OneSignalManagerTest, OpenedBeforeTheManagerStartsIsHandledOnceItSubscribes)
{
    // Built by hand because startProcess would create the manager straight away, and the event has
    // to arrive while nobody is subscribed yet.
    rt = std::make_unique<engine::Runtime>(clock);
    engine::setPrefs(&store);
    resetProcessState();
    auto sandbox = std::make_unique<sdk::SandboxPushSdk>();
    push = sandbox.get();
    sdk::setPush(std::move(sandbox));
    ASSERT_TRUE(push->inject("opened", {{"title", "Cold start"}, {"url", "vantrel://cold"}}));

    engine::Object::create("OneSignalManager").addComponent<OneSignalManager>();
    frames(2);
    EXPECT_EQ(Environment::launch_title, "Cold start");
    EXPECT_EQ(Environment::launch_url, "vantrel://cold");
}

TEST_F(OneSignalManagerTest, ADestroyedManagerNoLongerHearsTheSdk)
{
    startProcess();
    manager->object().destroy();
    // Gives the destruction a frame to take effect before the events are sent. The injections
    // below still return true, which shows that the SDK took the event, not that anyone heard it.
    frames();
    ASSERT_TRUE(push->inject("permission", {{"current", "Authorized"}, {"previous", "NotDetermined"}}));
    ASSERT_TRUE(push->inject("opened", {{"title", "late"}}));
    EXPECT_FALSE(store.hasKey(Environment::KEY_DEVICE_NOTIFICATION));
    EXPECT_EQ(Environment::launch_title, "");
}

TEST_F(OneSignalManagerTest, WithoutAnSdkTheStoredListStillLoads)
{
    store.setString(Environment::KEY_LOCAL_PUSH_LIST, R"([{"tag":"a","id":"n-1"}])");
    // startProcess would install a sandbox, so the runtime, prefs and reset are set up here
    // without one.
    rt = std::make_unique<engine::Runtime>(clock);
    engine::setPrefs(&store);
    resetProcessState();
    sdk::setPush(nullptr);
    engine::Object::create("OneSignalManager").addComponent<OneSignalManager>();
    frames();
    EXPECT_EQ(list(), (std::vector<localPushInfo>{{"a", "n-1"}}));
    OneSignalManager::sendPostNotification("t", "m", 10, "b"); // nothing to post with; no throw
    frames(2);
    EXPECT_EQ(list().size(), 1u);
}

// Sets the process's time zone for the length of a scope and puts the former setting back at its
// end. The C library's local time functions follow the TZ variable, and tzset makes them read it
// again after each change. The setting applies to the whole process, so other threads would see it
// too.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char* tz)
    {
        // The text is copied at once, because the pointer from getenv may no longer be valid after
        // setenv.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~LocalTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all; the variable is then removed again rather than set to an
    // empty text.
    std::optional<std::string> m_old;
};

TEST(OneSignalSendAfter, LocalTimeWithItsOffsetFromUtc)
{
    const std::time_t may1at1230utc = 1714566600;
    struct Case {
        const char* tz;
        std::time_t when;
        const char* text;
    };
    // In TZ texts the sign counts hours west of Greenwich, so KST-9 prints as +09:00 and NST3:30
    // as -03:30. The PST8 case crosses midnight: 12:30 less 13 hours plus 5 seconds is 23:30:05
    // UTC on 30 April, and 8 hours less gives 15:30:05 local time.
    const std::vector<Case> cases = {
        {"KST-9", may1at1230utc - 3 * 3600, "2024-05-01 18:30:00 GMT+09:00"},
        {"KST-9", may1at1230utc, "2024-05-01 21:30:00 GMT+09:00"},
        {"UTC0", may1at1230utc, "2024-05-01 12:30:00 GMT+00:00"},
        {"IST-5:30", may1at1230utc, "2024-05-01 18:00:00 GMT+05:30"},
        {"NST3:30", may1at1230utc, "2024-05-01 09:00:00 GMT-03:30"},
        {"PST8", may1at1230utc - 13 * 3600 + 5, "2024-04-30 15:30:05 GMT-08:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Lives for one round, so the former zone is back before the next case sets its own.
        LocalTimeZone zone(c.tz);
        EXPECT_EQ(OneSignalManager::sendAfterText(c.when), c.text);
    }
    LocalTimeZone zone("UTC0");
    // With a 64-bit time_t this is a year far beyond what the int year field of std::tm can hold,
    // so the conversion fails and there is no text.
    EXPECT_EQ(OneSignalManager::sendAfterText(std::numeric_limits<std::time_t>::max() / 2), std::nullopt);
}

TEST(OneSignalSendAfter, ADueTimeBeyondTheCalendarPostsNothing)
{
    engine::ManualClock clock;
    engine::Runtime rt(clock);
    engine::MemoryPrefStore store;
    engine::setPrefs(&store);
    resetProcessState();
    auto sandbox = std::make_unique<sdk::SandboxPushSdk>();
    sdk::SandboxPushSdk& push = *sandbox;
    sdk::setPush(std::move(sandbox));
    push.initialize("app");
    // The first value would overflow when added to the current time. The second does not, but lies
    // about 40,000 years ahead, beyond four-digit years. The std::int64_t factor makes the product
    // 64 bits wide; in int it would overflow.
    for (std::int64_t seconds : {std::numeric_limits<std::int64_t>::max(), std::int64_t(400) * 366 * 86400 * 100}) {
        SCOPED_TRACE(seconds);
        OneSignalManager::sendPostNotification("t", "m", seconds, "tag");
    }
    // A push whose due time has no text is dropped as a whole, not sent without a time.
    EXPECT_TRUE(push.posts().empty());
    sdk::setPush(nullptr);
    // The store is a local variable, so the global prefs must let go of it before the test
    // returns.
    engine::setPrefs(nullptr);
}

} // namespace
} // namespace vantrel
