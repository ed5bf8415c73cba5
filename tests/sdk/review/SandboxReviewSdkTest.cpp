/*
 * Walks through the two steps of an in-app review: requesting review information and launching the
 * flow with it. Both steps return an operation that completes on a later frame in automatic mode,
 * or when inject() answers it in manual mode. The information ties the steps together, since a
 * launch succeeds only with information that came from a request and was not used before. A
 * manager depends on the library that made it and reports errors once that library is gone.
 */
#include "engine/Runtime.hpp"
#include "sdk/review/SandboxReviewSdk.hpp"

#include <gtest/gtest.h>

namespace sdk {
namespace {

// The clock is declared first because the runtime refers to it for its whole life.
struct ReviewSandboxTest : ::testing::Test {
    engine::ManualClock clock;
    engine::Runtime rt{clock};

    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }
};

TEST(ReviewErrorNames, NamesAndNumbersMapBothWays)
{
    const std::vector<std::pair<ReviewErrorCode, std::string>> cases = {
        {ReviewErrorCode::NoError, "NoError"},
        {ReviewErrorCode::ErrorRequestingFlow, "ErrorRequestingFlow"},
        {ReviewErrorCode::ErrorLaunchingFlow, "ErrorLaunchingFlow"},
        {ReviewErrorCode::PlayStoreNotFound, "PlayStoreNotFound"},
    };
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reviewErrorName(code), name);
        EXPECT_EQ(reviewErrorFrom(name), code);
        EXPECT_EQ(reviewErrorFrom(static_cast<int>(code)), code);
    }
    // Null counts as no error, so an event that names none can stand for success. An unknown name
    // or number gives no value, which is not the same as NoError.
    EXPECT_EQ(reviewErrorFrom(nullptr), ReviewErrorCode::NoError);
    EXPECT_EQ(reviewErrorFrom("NotAnError"), std::nullopt);
    EXPECT_EQ(reviewErrorFrom(9), std::nullopt);
}

TEST_F(ReviewSandboxTest, BothStepsSucceedOnLaterFrames)
{
    SandboxReviewSdk library;
    auto manager = library.createReviewManager();
    auto request = manager->requestReviewFlow();
    // Completion inside the call would hide an app that forgets to wait, so the operation must
    // still be open here.
    EXPECT_FALSE(request->isDone());
    frames();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->result().error, ReviewErrorCode::NoError);
    // Checked with ASSERT because the launch below dereferences it.
    ASSERT_TRUE(request->result().info);

    auto launch = manager->launchReviewFlow(*request->result().info);
    EXPECT_FALSE(launch->isDone());
    frames();
    ASSERT_TRUE(launch->isDone());
    EXPECT_EQ(launch->result(), ReviewErrorCode::NoError);

    // Review information is good for one launch only.
    auto again = manager->launchReviewFlow(*request->result().info);
    frames();
    EXPECT_EQ(again->result(), ReviewErrorCode::ErrorLaunchingFlow);
    // Information that no request produced fails with the same error as information used twice.
    auto forged = manager->launchReviewFlow(ReviewInfo{"made-up"});
    frames();
    EXPECT_EQ(forged->result(), ReviewErrorCode::ErrorLaunchingFlow);
}

TEST_F(ReviewSandboxTest, AHostsReviewDialogEndsTheLaunchWhenClosed)
{
    SandboxReviewSdk library;
    // Collects the closing functions, so the number of dialogs shown can be counted and each one
    // closed when the test wants.
    std::vector<std::function<void()>> dialogs;
    library.setReviewPrompt([&](std::function<void()> closed) { dialogs.push_back(std::move(closed)); });
    auto manager = library.createReviewManager();
    auto request = manager->requestReviewFlow();
    frames();
    ASSERT_TRUE(request->result().info);
    EXPECT_TRUE(dialogs.empty()) << "the request shows nothing";

    auto launch = manager->launchReviewFlow(*request->result().info);
    // Half a second with the dialog open: it must be shown once, and the launch must wait for it
    // however long it takes.
    frames(30);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(launch->isDone()) << "the dialog is up";
    dialogs[0]();
    EXPECT_FALSE(launch->isDone()) << "the answer takes effect on a later frame";
    frames();
    ASSERT_TRUE(launch->isDone());
    EXPECT_EQ(launch->result(), ReviewErrorCode::NoError);
}

TEST_F(ReviewSandboxTest, WithoutThePlayStoreTheRequestFails)
{
    // Manual mode makes no difference here: a missing store is reported on the next frame without
    // an inject().
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        SandboxReviewSdk library({false});
        library.setAutomatic(automatic);
        // The manager is a temporary and the caller keeps nothing but the operation, which must
        // still complete.
        auto request = library.createReviewManager()->requestReviewFlow();
        frames();
        ASSERT_TRUE(request->isDone());
        EXPECT_EQ(request->result().error, ReviewErrorCode::PlayStoreNotFound);
        EXPECT_FALSE(request->result().info);
    }
}

TEST_F(ReviewSandboxTest, ManualModeAnswersTheOldestWaitingStep)
{
    SandboxReviewSdk library;
    library.setAutomatic(false);
    auto manager = library.createReviewManager();
    auto first = manager->requestReviewFlow();
    auto second = manager->requestReviewFlow();
    frames(60);
    EXPECT_FALSE(first->isDone());

    // An unknown error name is refused before any request is answered, so the first one is still
    // there for the next line.
    EXPECT_FALSE(library.inject("request", {{"error", "Sometimes"}}));
    EXPECT_TRUE(library.inject("request", {{"error", "ErrorRequestingFlow"}}));
    EXPECT_EQ(first->result().error, ReviewErrorCode::ErrorRequestingFlow);
    EXPECT_FALSE(second->isDone());
    // No error given means success, and the second request receives its information. With both
    // answered, a further inject() finds nothing and returns false.
    EXPECT_TRUE(library.inject("request", {}));
    ASSERT_TRUE(second->result().info);
    EXPECT_FALSE(library.inject("request", {}));

    auto launch = manager->launchReviewFlow(*second->result().info);
    // An unknown step leaves the waiting launch alone. The next line answers it by number, where 2
    // is ErrorLaunchingFlow.
    EXPECT_FALSE(library.inject("unknown", {}));
    EXPECT_TRUE(library.inject("launch", {{"error", 2}}));
    EXPECT_EQ(launch->result(), ReviewErrorCode::ErrorLaunchingFlow);
    EXPECT_FALSE(library.inject("launch", {}));
}

TEST_F(ReviewSandboxTest, AManagerOutlivingItsLibraryFailsAtOnce)
{
    auto library = std::make_unique<SandboxReviewSdk>();
    auto manager = library->createReviewManager();
    // From here the manager has no library to ask. Both calls must return operations that are
    // already complete, since no frame is run before their results are read.
    library.reset();
    EXPECT_EQ(manager->requestReviewFlow()->result().error, ReviewErrorCode::ErrorRequestingFlow);
    EXPECT_EQ(manager->launchReviewFlow(ReviewInfo{"x"})->result(), ReviewErrorCode::ErrorLaunchingFlow);
}

} // namespace
} // namespace sdk
