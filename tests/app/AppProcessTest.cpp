/*
 * Starts a whole AppProcess on sandboxed options and checks, through the global lookups, which
 * components got installed. One test swaps in its own review library, the other empties the
 * store's entry; both then look at a component they left alone to see that the change stayed
 * local.
 */
#include "app/AppProcess.hpp"

#include "engine/Clock.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/push/PushSdk.hpp"
#include "sdk/review/ReviewManager.hpp"
#include "sdk/review/ReviewSdk.hpp"
#include "sdk/store/StoreSdk.hpp"
#include "support/SandboxedOptions.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace {

// A host's own review library: it never runs a flow here, only has to be the one installed.
class HostReview : public sdk::ReviewSdk {
protected:
    std::shared_ptr<sdk::ReviewManager> createReviewManagerImpl() override { return nullptr; }
};

TEST(AppProcess, AHostReplacesOneComponentAndKeepsTheSandboxesOfTheRest)
{
    testsupport::TempDir dir;
    engine::ManualClock clock;
    vantrel::AppProcessOptions o = testsupport::sandboxedOptions(dir.path());
    o.manual = {"review", "store"};
    sdk::ReviewSdk* made = nullptr;
    std::string askedWith;
    o.components.review = [&](const vantrel::AppProcessOptions& given) {
        auto review = std::make_unique<HostReview>();
        // The raw pointer is noted before ownership leaves with the return, so the test can check
        // that the installed object is this very one.
        made = review.get();
        askedWith = given.dataDir.string();
        return review;
    };
    // Declared last, so the process is destroyed before the clock and the temporary folder it was
    // given.
    vantrel::AppProcess process(clock, o);

    ASSERT_NE(made, nullptr);
    EXPECT_EQ(sdk::reviewOrNull(), made);
    EXPECT_EQ(askedWith, dir.path().string());
    // Its own component has no sandbox to stop; the others still are sandboxes, and manual.
    EXPECT_EQ(sdk::findSandbox("review"), nullptr);
    ASSERT_NE(sdk::findSandbox("store"), nullptr);
    EXPECT_FALSE(sdk::findSandbox("store")->automatic());
    // "ads" is not in the manual list, so its sandbox is expected to stay automatic, unlike the
    // store's.
    ASSERT_NE(sdk::findSandbox("ads"), nullptr);
    EXPECT_TRUE(sdk::findSandbox("ads")->automatic());
}

TEST(AppProcess, AComponentTheFactoryLeavesOutIsAbsent)
{
    testsupport::TempDir dir;
    engine::ManualClock clock;
    vantrel::AppProcessOptions o = testsupport::sandboxedOptions(dir.path());
    // An empty entry must leave the store absent, with no sandbox put in its place.
    o.components.store = nullptr;
    vantrel::AppProcess process(clock, o);
    EXPECT_EQ(sdk::storeOrNull(), nullptr);
    EXPECT_NE(sdk::findSandbox("ads"), nullptr);
}

} // namespace
