/*
 * Drives the in-app review flow against a sandbox review library and checks what reaches the
 * result callback. A test installs a library, points the manager's callback at a results list and
 * starts a request. It then advances frames by hand, while the library's answers are either
 * injected step by step or given automatically. Library calls are recorded by an observer, so
 * tests can count them as well as compare outcomes. An empty string in the results stands for
 * success.
 */
#include "app/common/core/ProcessState.hpp"
#include "app/common/review/IARManager.hpp"
#include "engine/Runtime.hpp"
#include "sdk/review/SandboxReviewSdk.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

class IARManagerTest : public ::testing::Test {
protected:
    // Process state is reset before the observer is set, so each test starts without leftovers
    // from the one before. Only calls made to the "review" library are recorded.
    void SetUp() override
    {
        resetProcessState();
        sdk::setCallObserver([this](const std::string& sdk, const std::string& call, const nlohmann::json&) {
            if (sdk == "review")
                calls.push_back(call);
        });
    }

    // The observer captures this fixture, so it must be removed before the fixture's members are
    // destroyed.
    void TearDown() override
    {
        sdk::setCallObserver({});
        sdk::setReview(nullptr);
    }

    // Takes the reference before the move, because sandbox is null afterwards. Use the reference
    // only while this library stays installed. With automatic false, the test has to inject the
    // answers itself.
    sdk::SandboxReviewSdk& install(sdk::ReviewDeviceFacts facts = {}, bool automatic = false)
    {
        auto sandbox = std::make_unique<sdk::SandboxReviewSdk>(facts);
        sandbox->setAutomatic(automatic);
        sdk::SandboxReviewSdk& ref = *sandbox;
        sdk::setReview(std::move(sandbox));
        return ref;
    }

    // Moves the clock before each frame, so every frame sees 1/60 s of new time.
    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }

    // The callback writes into this fixture's results, which add up over several requests unless a
    // test clears them.
    IARManager& managerReporting()
    {
        IARManager& manager = IARManager::Instance();
        manager.reviewRequestCallback = [this](const std::string& text) { results.push_back(text); };
        return manager;
    }

    engine::ManualClock clock;
    // Declared after clock because it is built on it, and is therefore destroyed first.
    engine::Runtime rt{clock};
    std::vector<std::string> calls;
    std::vector<std::string> results;
};

TEST_F(IARManagerTest, ReportsTheOutcomeOfEachStep)
{
    struct Case {
        const char* name;
        const char* requestError; // null: the request succeeds
        const char* launchError;  // null: the launch succeeds; unused when the request fails
        std::string reported;
        // Whether the launch step is reached, not whether it succeeds: the "launch fails" row is
        // true as well.
        bool launched;
    };
    const std::vector<Case> cases = {
        {"both steps succeed", nullptr, nullptr, "", true},
        {"no Play Store", "PlayStoreNotFound", nullptr, "UGxheVN0b3JlTm90Rm91bmQ=", false},
        {"request fails", "ErrorRequestingFlow", nullptr, "RXJyb3JSZXF1ZXN0aW5nRmxvdw==", false},
        {"launch fails", nullptr, "ErrorLaunchingFlow", "RXJyb3JMYXVuY2hpbmdGbG93", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        results.clear();
        sdk::SandboxReviewSdk& library = install();
        IARManager& manager = managerReporting();
        // Instance() is reused across the rows, so a review manager kept from the previous row
        // would bypass the library just installed.
        manager._reviewManager.reset();
        manager.AppReviewRequest();
        frames(2);
        // A null "error" value stands for success, so one inject call serves both kinds of row.
        ASSERT_TRUE(library.inject("request", {{"error", c.requestError ? nlohmann::json(c.requestError) : nlohmann::json()}}));
        frames(2);
        if (c.launched) {
            // Between the two steps the request's info is held and nothing has been reported yet;
            // an outcome comes only after the launch is answered.
            EXPECT_TRUE(manager._playReviewInfo.has_value());
            EXPECT_TRUE(results.empty());
            ASSERT_TRUE(library.inject("launch", {{"error", c.launchError ? nlohmann::json(c.launchError) : nlohmann::json()}}));
            frames(2);
        }
        // Exactly one outcome per row, and the held info is gone whichever step ended the flow.
        EXPECT_EQ(results, std::vector<std::string>{c.reported});
        EXPECT_FALSE(manager._playReviewInfo.has_value());
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "launchReviewFlow"), c.launched ? 1 : 0);
    }
}

TEST_F(IARManagerTest, AutomaticLibraryRunsTheWholeFlow)
{
    install({}, true);
    managerReporting().AppReviewRequest();
    frames(6);
    EXPECT_EQ(results, std::vector<std::string>{""});

    install({false}, true);
    IARManager::Instance()._reviewManager.reset();
    managerReporting().AppReviewRequest();
    frames(6);
    // results was not cleared, so the first run's empty string is still in front. The second text
    // is the one expected in the "no Play Store" row above.
    EXPECT_EQ(results, (std::vector<std::string>{"", "UGxheVN0b3JlTm90Rm91bmQ="}));
}

TEST_F(IARManagerTest, TwoRequestsInARowCreateTheReviewManagerOnce)
{
    sdk::SandboxReviewSdk& library = install();
    IARManager& manager = managerReporting();
    manager.AppReviewRequest();
    // Starts a second request while the first is still unanswered. Both must share one review
    // manager, yet each sends its own request: one create call, two request calls.
    manager.startTask(manager.RequestReview());
    frames();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "createReviewManager"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "requestReviewFlow"), 2);
    // Each inject answers one pending call, so two are needed per step.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(library.inject("request", {}));
    frames();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(library.inject("launch", {}));
    frames();
    EXPECT_EQ(results, (std::vector<std::string>{"", ""}));
}

TEST_F(IARManagerTest, WithoutAReviewLibraryTheRequestFails)
{
    sdk::setReview(nullptr);
    managerReporting().AppReviewRequest();
    frames();
    // Same text as the "request fails" row: a missing library is reported like a failed request.
    EXPECT_EQ(results, std::vector<std::string>{"RXJyb3JSZXF1ZXN0aW5nRmxvdw=="});
}

TEST_F(IARManagerTest, AnEmptyCallbackDropsTheOutcome)
{
    install({}, true);
    IARManager& manager = IARManager::Instance();
    manager.reviewRequestCallback = nullptr;
    manager.AppReviewRequest();
    frames(6);
    // With no callback to observe, the recorded launch call is the evidence that the flow still
    // ran past the request step.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "launchReviewFlow"), 1);
}

TEST_F(IARManagerTest, InstanceFindsOrCreatesANonPersistentObject)
{
    IARManager& first = IARManager::Instance();
    EXPECT_EQ(first.object().name(), "IARManager");
    EXPECT_FALSE(first.object().persistent());
    EXPECT_EQ(&IARManager::Instance(), &first);

    // The manager's object is not persistent, so the reference first must not be used once this
    // scene replaces the old one.
    rt.registerScene("Other", [](engine::Runtime&) {});
    rt.loadScene("Other");
    frames();
    IARManager& next = IARManager::Instance();
    EXPECT_EQ(rt.find("IARManager"), &next.object());
    EXPECT_EQ(IARManager::Instance().reviewRequestCallback, nullptr);

    // A manager placed in a scene is the one found.
    rt.registerScene("WithReview", [](engine::Runtime&) {
        engine::Object::create("Review host").addComponent<IARManager>();
    });
    rt.loadScene("WithReview");
    frames();
    // The host's name differs from "IARManager", which shows that the placed component was found
    // and no new object was created.
    EXPECT_EQ(IARManager::Instance().object().name(), "Review host");
}

} // namespace
} // namespace vantrel
