/*
 * Drives a SandboxFirebaseSdk the way an app would and checks what it hands back: dependency
 * answers, logged events and crash records. A dependency check is answered from a worker thread,
 * by itself in automatic mode or once inject() supplies a status in manual mode. The tests
 * therefore carry answers across with promises and call joinWorkers() before they look at whether
 * defaultApp() exists. engine::HandBack::expected() outlives a single SDK object, so the test that
 * counts it needs it back at zero after each case.
 */
#include "sdk/firebase/SandboxFirebaseSdk.hpp"

#include "engine/HandBack.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using sdk::DependencyStatus;
using sdk::SandboxFirebaseSdk;

struct Answer {
    DependencyStatus status;
    std::thread::id thread;
};

// The answer and the thread it came on; a different thread also means never inside the call.
std::future<Answer> check(SandboxFirebaseSdk& sdk)
{
    // Shared ownership keeps the promise alive after this function returns, and lets the callback
    // be copied although std::promise itself cannot be. A second answer to the same check would
    // make set_value throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    sdk.checkAndFixDependenciesAsync([promise](DependencyStatus status) {
        promise->set_value({status, std::this_thread::get_id()});
    });
    return future;
}

TEST(SandboxFirebaseSdk, DependencyCheckAnswersOnAWorkerThread)
{
    struct Case {
        DependencyStatus device;
        bool appAfter;
    };
    // One status that lets the app start and one that does not: the default app must exist after
    // the first and stay null after the second.
    for (Case c : {Case{DependencyStatus::Available, true}, Case{DependencyStatus::UnavailableMissing, false}}) {
        SCOPED_TRACE(sdk::dependencyStatusName(c.device));
        SandboxFirebaseSdk sdk({c.device});
        EXPECT_EQ(sdk.defaultApp(), nullptr);
        auto future = check(sdk);
        Answer answer = future.get();
        // Joined before defaultApp() is read, so nothing the worker does after giving its answer
        // can race with the checks below.
        sdk.joinWorkers();
        EXPECT_EQ(answer.status, c.device);
        EXPECT_NE(answer.thread, std::this_thread::get_id());
        EXPECT_EQ(sdk.defaultApp() != nullptr, c.appAfter);
    }
}

TEST(SandboxFirebaseSdk, ManualCheckWaitsForTheInjectedStatus)
{
    SandboxFirebaseSdk sdk;
    sdk.setAutomatic(false);
    auto future = check(sdk);
    EXPECT_EQ(sdk.pendingChecks(), 1u);
    // A status name that does not parse and an unrelated event kind are both turned down without
    // using up the waiting check, so the count stays at 1 and the later valid status still finds
    // it.
    EXPECT_FALSE(sdk.inject("dependencies", {{"status", "Unknown"}}));
    EXPECT_FALSE(sdk.inject("conversion", {}));
    EXPECT_EQ(sdk.pendingChecks(), 1u);
    EXPECT_TRUE(sdk.inject("dependencies", {{"status", "UnavailableUpdating"}}));
    EXPECT_EQ(future.get().status, DependencyStatus::UnavailableUpdating);
    EXPECT_EQ(sdk.pendingChecks(), 0u);
    sdk.joinWorkers();
    EXPECT_EQ(sdk.defaultApp(), nullptr);
}

// The answer is promised from the call until its callback has returned (the callback is
// where the app posts it): a loop that idles only on open promises never misses it.
TEST(SandboxFirebaseSdk, AnswerIsPromisedUntilItsCallbackReturned)
{
    struct Case {
        const char* name;
        bool automatic;
    };
    for (Case c : {Case{"automatic", true}, Case{"injected", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(engine::HandBack::expected(), 0u);
        // Holds the callback open. Without it an automatic answer could finish before the main
        // thread reads expected(), and the count of 1 would depend on timing.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Carries the count seen inside the callback back to the main thread, where a mismatch is
        // reported with the case name.
        std::promise<std::size_t> inCallback;
        // Declared last, so that its answer thread is joined before what it uses goes.
        SandboxFirebaseSdk sdk;
        sdk.setAutomatic(c.automatic);
        sdk.checkAndFixDependenciesAsync([&](DependencyStatus) {
            released.wait();
            inCallback.set_value(engine::HandBack::expected());
        });
        if (!c.automatic) {
            EXPECT_EQ(engine::HandBack::expected(), 0u) << "nothing comes before the status";
            ASSERT_TRUE(sdk.inject("dependencies", {{"status", "Available"}}));
        }
        // The answer is counted from here on in both modes: the automatic call counted it straight
        // away, the manual one when inject() accepted the status.
        EXPECT_EQ(engine::HandBack::expected(), 1u);
        release.set_value();
        EXPECT_EQ(inCallback.get_future().get(), 1u);
        // The callback has set its value but may not have returned yet; joining waits for that,
        // and then the count must be 0.
        sdk.joinWorkers();
        EXPECT_EQ(engine::HandBack::expected(), 0u);
    }
}

TEST(SandboxFirebaseSdk, StatusNamesReadBack)
{
    // Relies on the enumerators running from 0 without gaps and on UnavailableOther being the
    // last; a status added after it would not be covered.
    for (int i = 0; i <= int(DependencyStatus::UnavailableOther); ++i) {
        auto status = DependencyStatus(i);
        // Preset to the last status, so a parse that reports success without writing its result
        // fails for the other statuses.
        DependencyStatus read = DependencyStatus::UnavailableOther;
        SCOPED_TRACE(sdk::dependencyStatusName(status));
        ASSERT_TRUE(sdk::parseDependencyStatus(sdk::dependencyStatusName(status), read));
        EXPECT_EQ(read, status);
    }
    EXPECT_EQ(sdk::dependencyStatusName(DependencyStatus::Available), "Available");
}

TEST(SandboxFirebaseSdk, EventLogKeepsNamesAndParametersInOrder)
{
    SandboxFirebaseSdk sdk;
    sdk.logEvent("app_launch");
    // The keys are out of alphabetical order on purpose: z before a must survive, which a sorted
    // map would not allow. That is also why the dump shows parameters as pairs in an array and not
    // as an object.
    sdk.logEvent("level_up", {{"z", "1"}, {"a", "2"}});
    sdk.logEvent("", {});
    sdk.setUserId("u-1");

    using Event = SandboxFirebaseSdk::LoggedEvent;
    EXPECT_EQ(sdk.events(), (std::vector<Event>{{"app_launch", {}}, {"level_up", {{"z", "1"}, {"a", "2"}}}, {"", {}}}));
    EXPECT_EQ(sdk.eventLog().dump(),
        R"([{"name":"app_launch","parameters":[]},{"name":"level_up","parameters":[["z","1"],["a","2"]]},)"
        R"({"name":"","parameters":[]}])");
    EXPECT_EQ(sdk.userId(), "u-1");
}

TEST(SandboxFirebaseSdk, UncaughtErrorsAreFatalUntilToldOtherwise)
{
    SandboxFirebaseSdk sdk;
    sdk.reportUncaughtError("runtime_error", "before");
    sdk.recordNonFatal("invalid_argument", "caught");
    // The setting applies to reports made after it. The record named before keeps its fatal flag,
    // and the non-fatal one is false even while the setting is still on.
    sdk.setReportUncaughtErrorsAsFatal(false);
    sdk.reportUncaughtError("runtime_error", "after");

    using Crash = SandboxFirebaseSdk::CrashRecord;
    EXPECT_EQ(sdk.crashes(), (std::vector<Crash>{{"runtime_error", "before", true},
                                 {"invalid_argument", "caught", false}, {"runtime_error", "after", false}}));
}

} // namespace
