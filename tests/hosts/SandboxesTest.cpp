/*
 * Starts an AppProcess with sandboxed components and checks two links to the host: review and push
 * requests made through the sdk reach the host's prompts, and the list of manual sandboxes is
 * checked by name at the start.
 */
#include "hosts/common/Sandboxes.hpp"

#include "engine/Clock.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/push/PushSdk.hpp"
#include "sdk/review/ReviewManager.hpp"
#include "sdk/review/ReviewSdk.hpp"
#include "support/SandboxedOptions.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Sandboxes, TheHostsDialogsReachTheSandboxes)
{
    testsupport::TempDir dir;
    engine::ManualClock clock;
    std::vector<std::string> asked;
    host::SandboxPrompts prompts;
    // Both prompts only note that they were asked and never call the answer they are given.
    prompts.review = [&](std::function<void()>) { asked.push_back("review"); };
    prompts.pushPermission = [&](std::function<void(bool)>) { asked.push_back("push"); };
    vantrel::AppProcessOptions o = testsupport::sandboxedOptions(dir.path(), prompts);
    vantrel::AppProcess process(clock, o);
    auto frame = [&] {
        clock.advance(1.0 / 60);
        process.runtime().frame();
    };

    auto manager = sdk::review().createReviewManager();
    auto request = manager->requestReviewFlow();
    // The request is not finished by the call itself but in a frame, so one has to run before its
    // result is read.
    frame();
    // Fatal on failure, because the next line dereferences the info.
    ASSERT_TRUE(request->isDone() && request->result().info);
    manager->launchReviewFlow(*request->result().info);
    sdk::push().initialize("app");
    sdk::push().promptForPushNotifications();
    frame();
    EXPECT_EQ(asked, (std::vector<std::string>{"review", "push"}));
}

TEST(Sandboxes, AManualNameThatIsNoSandboxStopsTheStart)
{
    testsupport::TempDir dir;
    engine::ManualClock clock;
    vantrel::AppProcessOptions o = testsupport::sandboxedOptions(dir.path());
    // One good name beside the misspelt one: a single unknown name is enough to stop the start.
    o.manual = {"store", "stroe"};
    EXPECT_THROW(vantrel::AppProcess(clock, o), std::invalid_argument);
    // Sign in with Apple has a name but no sandbox on a desktop: nothing to stop, no error.
    o.manual = {"apple"};
    vantrel::AppProcess process(clock, o);
    EXPECT_EQ(sdk::findSandbox("apple"), nullptr);
}

} // namespace
