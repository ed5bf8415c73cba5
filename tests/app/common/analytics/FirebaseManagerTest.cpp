/*
 * Drives the analytics manager against a sandbox Firebase SDK and checks start-up, events and
 * crash records. Init starts a dependency check that a sandbox worker answers, and the answer
 * waits in the main queue until a frame applies it, so tests of a finished check call Init,
 * joinWorkers and frame in that order. Events skip that path and reach the sandbox at once. The
 * fixture's clock and pref store last for a whole test, while newProcess swaps the runtime, the
 * Firebase SDK and the process state to act out an app restart.
 */
#include "app/common/analytics/FirebaseManager.hpp"

#include "app/common/analytics/AppsFlyerManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vantrel {
namespace {

using sdk::DependencyStatus;
using Event = sdk::SandboxFirebaseSdk::LoggedEvent;
using Crash = sdk::SandboxFirebaseSdk::CrashRecord;

struct FirebaseManagerTest : ::testing::Test {
    engine::ManualClock clock;
    // Kept across newProcess, as prefs outlive a run of the app, so a test that needs a fresh
    // install has to delete its keys itself.
    engine::MemoryPrefStore store;
    std::unique_ptr<engine::Runtime> rt;
    // Not owned: the installed SDK slot holds the object. The pointer must not be used once
    // another SDK, or none, has been installed.
    sdk::SandboxFirebaseSdk* sandbox = nullptr;

    FirebaseManagerTest() { newProcess(); }
    ~FirebaseManagerTest() override
    {
        // The SDK goes before the runtime, so its workers are joined while the runtime still
        // exists. The prefs are unset here because they point at the store member, which dies
        // right after this body.
        sdk::setFirebase(nullptr);
        sdk::setAppsFlyer(nullptr);
        rt.reset();
        engine::setPrefs(nullptr);
        resetProcessState();
    }

    void newProcess(sdk::FirebaseFacts facts = {})
    {
        sdk::setFirebase(nullptr); // joins the old sandbox's workers
        rt.reset();
        rt = std::make_unique<engine::Runtime>(clock);
        engine::setPrefs(&store);
        resetProcessState();
        auto sdk = std::make_unique<sdk::SandboxFirebaseSdk>(facts);
        // Taken before the move below, which leaves the local unique_ptr empty.
        sandbox = sdk.get();
        sdk::setFirebase(std::move(sdk));
    }
    void frame()
    {
        // Time stands still between frames: the manual clock moves only here, by a sixtieth of a
        // second.
        clock.advance(1.0 / 60);
        rt->frame();
    }
    FirebaseManager& manager() { return FirebaseManager::Instance(); }
};

TEST_F(FirebaseManagerTest, DependencyCheckCompletesThroughTheMainQueue)
{
    manager().Init();
    // Waits until the worker has posted its answer; without this the pending count would depend on
    // thread timing.
    sandbox->joinWorkers();
    // The worker has answered; nothing of it shows before the main thread takes it up.
    EXPECT_EQ(engine::mainQueue().pending(), 1u);
    EXPECT_EQ(manager().app, nullptr);
    EXPECT_EQ(sandbox->logLevel(), sdk::LogLevel::Info);
    EXPECT_TRUE(sandbox->uncaughtErrorsFatal());

    frame();
    // ASSERT stops the test if the app is still null. One frame has to bring all three effects:
    // the app pointer, the Debug log level and uncaught errors no longer being fatal.
    ASSERT_NE(manager().app, nullptr);
    EXPECT_EQ(manager().app, sandbox->defaultApp());
    EXPECT_EQ(sandbox->logLevel(), sdk::LogLevel::Debug);
    EXPECT_FALSE(sandbox->uncaughtErrorsFatal());
}

TEST_F(FirebaseManagerTest, FailedCheckLeavesTheAppUnsetAndWritesOneDeviceLogLine)
{
    struct Case {
        DependencyStatus status;
        const char* line;
    };
    for (Case c : {Case{DependencyStatus::UnavailableMissing, "Could not resolve all Firebase dependencies: UnavailableMissing\n"},
             Case{DependencyStatus::UnavailableUpdaterequired,
                 "Could not resolve all Firebase dependencies: UnavailableUpdaterequired\n"}}) {
        SCOPED_TRACE(c.line);
        // The status fills the first field of the facts. A new process per case also gives an
        // empty event list, so the single app_launch expected below is this case's own.
        newProcess({c.status});
        manager().Init();
        sandbox->joinWorkers();
        ::testing::internal::CaptureStderr();
        // Capture starts after the workers are joined, so the compared text is what applying the
        // answer writes. The exact match also fails on a second line.
        frame();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(manager().app, nullptr);
        EXPECT_TRUE(sandbox->uncaughtErrorsFatal());
        manager().SendEvent("app_launch");
        EXPECT_EQ(sandbox->events(), (std::vector<Event>{{"app_launch", {}}})) << "events still go to Firebase";
    }
}

TEST_F(FirebaseManagerTest, AnAnswerForAnEndedProcessIsNeverApplied)
{
    manager().Init();
    sandbox->joinWorkers();
    // A new process starts while the answer waits; the installed SDK stays as it is.
    rt.reset();
    rt = std::make_unique<engine::Runtime>(clock);
    resetProcessState();
    frame();
    EXPECT_EQ(manager().app, nullptr);
    // Info and fatal are the values a sandbox starts with, so they show that no part of the
    // waiting answer was applied, not just that the app stayed null.
    EXPECT_EQ(sandbox->logLevel(), sdk::LogLevel::Info);
    EXPECT_TRUE(sandbox->uncaughtErrorsFatal());
}

TEST_F(FirebaseManagerTest, EventsDoNotWaitForTheCheck)
{
    // With automatic answers off the check stays open, so the event is certain to be sent while
    // one check is still pending.
    sandbox->setAutomatic(false);
    manager().Init();
    manager().SendEvent("app_launch");
    EXPECT_EQ(sandbox->pendingChecks(), 1u);
    EXPECT_EQ(sandbox->events(), (std::vector<Event>{{"app_launch", {}}}));
}

TEST_F(FirebaseManagerTest, EventParametersFollowTheMapOrder)
{
    struct Case {
        const char* name;
        OrderedMap<std::string, std::string> dic;
        sdk::EventParameters parameters;
    };
    // Parameters keep insertion order: z, a, m stays so and is not sorted to a, m, z. An empty
    // value is passed on, and so is an empty event name.
    const Case cases[] = {
        {"level_up", {}, {}},
        {"app_cmp_required", {{"udid", "38400000-8cf0-11bd-b23e-10b96e40000d"}},
            {{"udid", "38400000-8cf0-11bd-b23e-10b96e40000d"}}},
        {"spin", {{"z", "1"}, {"a", "2"}, {"m", ""}}, {{"z", "1"}, {"a", "2"}, {"m", ""}}},
        {"", {{"k", "v"}}, {{"k", "v"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newProcess();
        manager().SendEvent(c.name, c.dic);
        EXPECT_EQ(sandbox->events(), (std::vector<Event>{{c.name, c.parameters}}));
    }
}

TEST_F(FirebaseManagerTest, FirstLaunchEventOfEitherServiceEndsTheFirstLaunch)
{
    using Send = std::function<void()>;
    struct Case {
        const char* service;
        Send send;
    };
    const Case cases[] = {
        {"firebase", [] { FirebaseManager::Instance().SendEvent_FirstLaunch(); }},
        {"appsflyer", [] { AppsFlyerManager::Instance().SendEvent_FirstLaunch(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        // The store survives newProcess, so the 1 written by the firebase case has to go before
        // the appsflyer case can read 0 again.
        store.deleteKey("app_first_launch");
        newProcess();
        // newProcess replaces the Firebase SDK only, so each case installs its own AppsFlyer
        // sandbox and starts with no events there.
        auto appsFlyer = std::make_unique<sdk::SandboxAppsFlyerSdk>();
        auto* appsFlyerSandbox = appsFlyer.get();
        sdk::setAppsFlyer(std::move(appsFlyer));
        EXPECT_EQ(store.getInt(Environment::APPLOG_FIRST_LAUNCH, 0), 0);
        c.send();
        EXPECT_EQ(store.getInt(Environment::APPLOG_FIRST_LAUNCH, 0), 1);
        std::vector<std::string> names;
        for (const auto& e : sandbox->events())
            names.push_back("firebase:" + e.name + (e.parameters.empty() ? "" : "+params"));
        for (const auto& e : appsFlyerSandbox->events())
            names.push_back("appsflyer:" + e.name + (e.values.empty() ? "" : "+params"));
        // Both services' events were gathered in one list, so this compare shows that the chosen
        // service sent one event without parameters and that the other sent none. The firebase
        // case gives just "firebase:app_first_launch".
        EXPECT_EQ(names, std::vector<std::string>{std::string(c.service) + ":app_first_launch"});
    }
}

TEST_F(FirebaseManagerTest, EventNamesOfTheApp)
{
    // This string is also the pref key that marks the first launch as done; under another name,
    // existing installs would read 0 and count as new.
    EXPECT_EQ(Environment::APPLOG_FIRST_LAUNCH, "app_first_launch");
    EXPECT_EQ(Environment::APPLOG_LAUNCH, "app_launch");
    EXPECT_EQ(Environment::APPLOG_CMP_REQUIRED, "app_cmp_required");
    EXPECT_EQ(Environment::APPLOG_CMP_OBTAINED, "app_cmp_obtained");
    EXPECT_EQ(Environment::APPLOG_START_LOGIN, "app_start_login");
    EXPECT_STREQ(AppsFlyerManager::kPlaytimeEvent, "Playtime");
}

TEST_F(FirebaseManagerTest, ErrorsThatEndACommandAreRecordedAsNonFatal)
{
    FirebaseManager::RecordNonFatal(std::invalid_argument("missing argument: limit"));
    FirebaseManager::RecordNonFatal(std::make_exception_ptr(std::runtime_error("test exception please ignore")));
    FirebaseManager::RecordNonFatal("page command failed");
    FirebaseManager::RecordNonFatal(std::exception_ptr());
    // Exceptions are recorded under their type name without the std prefix. Plain text and a null
    // exception_ptr have no type to name, so both become "Error", the null one with an empty
    // message.
    EXPECT_EQ(sandbox->crashes(),
        (std::vector<Crash>{{"invalid_argument", "missing argument: limit", false},
            {"runtime_error", "test exception please ignore", false}, {"Error", "page command failed", false},
            {"Error", "", false}}));

    // This destroys the object sandbox points to, so the last check can only look for the absence
    // of a throw.
    sdk::setFirebase(nullptr);
    EXPECT_NO_THROW(FirebaseManager::RecordNonFatal("no analytics installed"));
}

TEST_F(FirebaseManagerTest, UncaughtErrorsBecomeNonFatalOnceFirebaseIsUp)
{
    FirebaseManager::ReportUncaught(std::make_exception_ptr(std::logic_error("early")));
    manager().Init();
    sandbox->joinWorkers();
    frame();
    FirebaseManager::ReportUncaught(std::make_exception_ptr(std::logic_error("later")));
    // The same call gives both records: "early" is fatal because the check has not been applied
    // yet, "later" is not because the frame in between switched the fatal flag off.
    EXPECT_EQ(sandbox->crashes(), (std::vector<Crash>{{"logic_error", "early", true}, {"logic_error", "later", false}}));
}

} // namespace
} // namespace vantrel
