/*
 * Exercises the sandbox push SDK through permission prompts, posts, injected events and its global
 * accessor. In automatic mode an answer arrives on a later frame, so a test makes a call, checks
 * that nothing has happened yet, runs frames() and then looks at the result. In manual mode a
 * waiting prompt or post stays open until inject() answers it, and that answer is there as soon as
 * inject() returns. Prompts and posts need initialize() first; without it they are refused.
 * Permission changes collect in the fixture, in the order the observer hears of them.
 */
#include "engine/Runtime.hpp"
#include "sdk/push/SandboxPushSdk.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace sdk {
namespace {

using engine::ManualClock;
using engine::Runtime;

// The clock comes before the runtime that refers to it. An SDK made inside a test is destroyed
// before both.
struct PushSandboxTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};

    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }

    // One call of the permission observer, new state first, as the observer receives them.
    struct Change {
        PushPermission current;
        PushPermission previous;
        bool operator==(const Change&) const = default;
    };

    void watch(SandboxPushSdk& push)
    {
        // The observer refers to the fixture, so the SDK passed in must not outlive the test.
        push.addPermissionObserver([this](PushPermission c, PushPermission p) { changes.push_back({c, p}); });
    }

    std::vector<Change> changes;
};

bool isPushId(const std::string& id)
{
    // The form of a random (version 4) UUID in lower case: the third group starts with 4, the
    // fourth with 8, 9, a or b. Static, so the expression is compiled once.
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, form);
}

TEST(PushPermissionNames, NamesAndNumbersMapBothWays)
{
    const std::vector<std::pair<PushPermission, std::string>> cases = {
        {PushPermission::NotDetermined, "NotDetermined"}, {PushPermission::Denied, "Denied"},
        {PushPermission::Authorized, "Authorized"},       {PushPermission::Provisional, "Provisional"},
        {PushPermission::Ephemeral, "Ephemeral"},
    };
    for (const auto& [state, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pushPermissionName(state), name);
        EXPECT_EQ(pushPermissionFrom(name), state);
        EXPECT_EQ(pushPermissionFrom(static_cast<int>(state)), state);
    }
    // Names are matched with their case. The five states are numbered from 0, which makes 5 the
    // first number out of range, and null is no state at all.
    EXPECT_EQ(pushPermissionFrom("authorized"), std::nullopt);
    EXPECT_EQ(pushPermissionFrom(5), std::nullopt);
    EXPECT_EQ(pushPermissionFrom(nullptr), std::nullopt);
}

TEST_F(PushSandboxTest, PromptAnswersOnALaterFrameAsTheDeviceAllows)
{
    struct Case {
        const char* name;
        PushPermission device;
        PushPermission answer;
        std::vector<Change> changes;
    };
    // The prompt changes something only when the state is still open. In the other two cases it
    // completes with the state the device already had, and the observer hears nothing.
    const std::vector<Case> cases = {
        {"not determined is asked and allowed", PushPermission::NotDetermined, PushPermission::Authorized,
         {{PushPermission::Authorized, PushPermission::NotDetermined}}},
        {"already denied is not asked again", PushPermission::Denied, PushPermission::Denied, {}},
        {"already allowed stays", PushPermission::Authorized, PushPermission::Authorized, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        SandboxPushSdk push({c.device});
        watch(push);
        push.initialize("app");
        EXPECT_EQ(push.permission(), c.device);
        auto prompt = push.promptForPushNotifications();
        // Never done inside the call, even when the state is already settled, so callers can treat
        // every outcome the same way.
        EXPECT_FALSE(prompt->isDone());
        frames();
        ASSERT_TRUE(prompt->isDone());
        EXPECT_EQ(prompt->result().state, c.answer);
        EXPECT_EQ(prompt->result().error, "");
        EXPECT_EQ(push.permission(), c.answer);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(PushSandboxTest, AHostAsksThePlayerOnlyWhileThePermissionIsNotDetermined)
{
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        SandboxPushSdk push({PushPermission::NotDetermined});
        int asked = 0;
        // Keeps the answer function so that the test decides when the player replies.
        std::function<void(bool)> pending;
        push.setPermissionPrompt([&](auto answer) {
            ++asked;
            pending = std::move(answer);
        });
        push.initialize("app");
        auto prompt = push.promptForPushNotifications();
        // Half a second of frames: the host must be asked once, not again on each frame while the
        // prompt is open.
        frames(30);
        ASSERT_EQ(asked, 1);
        EXPECT_FALSE(prompt->isDone()) << "waits for the player";
        // Replying merely records the choice; the prompt and the permission follow on the next
        // frame.
        pending(allowed);
        EXPECT_FALSE(prompt->isDone()) << "the answer takes effect on a later frame";
        frames();
        ASSERT_TRUE(prompt->isDone());
        PushPermission state = allowed ? PushPermission::Authorized : PushPermission::Denied;
        EXPECT_EQ(prompt->result().state, state);
        EXPECT_EQ(push.permission(), state);

        // The state is settled now, allowed or not, so a second prompt completes with it and does
        // not reach the host.
        auto again = push.promptForPushNotifications();
        frames();
        EXPECT_EQ(asked, 1) << "the system asks only once";
        ASSERT_TRUE(again->isDone());
        EXPECT_EQ(again->result().state, state);
    }
}

TEST_F(PushSandboxTest, PostAnswersWithANewIdOnALaterFrame)
{
    SandboxPushSdk push;
    push.initialize("app");
    std::vector<PushPostResult> answers;
    nlohmann::ordered_json options = {{"contents", {{"en", "hi"}}}, {"include_player_ids", {push.subscriptionUserId()}}};
    push.postNotification(options, [&](PushPostResult r) { answers.push_back(std::move(r)); });
    // The same options posted twice must give two separate posts with different ids.
    push.postNotification(options, [&](PushPostResult r) { answers.push_back(std::move(r)); });
    EXPECT_TRUE(answers.empty());
    frames();
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer.response);
        EXPECT_TRUE(isPushId((*answer.response)["id"].get<std::string>()));
        EXPECT_EQ((*answer.response)["recipients"], 1);
    }
    EXPECT_NE((*answers[0].response)["id"], (*answers[1].response)["id"]);
    ASSERT_EQ(push.posts().size(), 2u);
    EXPECT_EQ(push.posts()[0].options, options);
    // The log is in posting order and holds the id that was given to the callback, so a test can
    // match a post with its answer.
    EXPECT_EQ(push.posts()[1].id, (*answers[1].response)["id"].get<std::string>());
}

TEST_F(PushSandboxTest, RefusalsComeOnTheNextFrameInEitherMode)
{
    struct Case {
        const char* name;
        bool initialise;
        bool automatic;
        nlohmann::json options;
    };
    // Every case is refused by the SDK itself, so manual mode does not hold it back for an
    // inject(). Options must be an object with contents; a heading alone is not enough.
    const std::vector<Case> cases = {
        {"not initialised", false, true, {{"contents", {{"en", "m"}}}}},
        {"not initialised, manual", false, false, {{"contents", {{"en", "m"}}}}},
        {"no contents", true, true, {{"headings", {{"en", "t"}}}}},
        {"options not an object, manual", true, false, nlohmann::json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxPushSdk push;
        push.setAutomatic(c.automatic);
        if (c.initialise)
            push.initialize("app");
        // Stays empty until the callback runs, which tells no answer yet from an answer that is a
        // refusal.
        std::optional<PushPostResult> answer;
        push.postNotification(c.options, [&](PushPostResult r) { answer = std::move(r); });
        EXPECT_FALSE(answer);
        frames();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->response);
        EXPECT_NE(answer->error, "");
    }

    SandboxPushSdk push;
    auto prompt = push.promptForPushNotifications();
    frames();
    ASSERT_TRUE(prompt->isDone());
    // A refused prompt has no state, only an error; that is different from Denied, which is a real
    // answer.
    EXPECT_FALSE(prompt->result().state);
    EXPECT_NE(prompt->result().error, "");
}

TEST_F(PushSandboxTest, ManualModeAnswersOnlyWhatIsInjected)
{
    SandboxPushSdk push;
    watch(push);
    push.setAutomatic(false);
    push.initialize("app");
    std::vector<PushPostResult> answers;
    auto keep = [&](PushPostResult r) { answers.push_back(std::move(r)); };
    push.postNotification({{"contents", {{"en", "a"}}}}, keep);
    push.postNotification({{"contents", {{"en", "b"}}}}, keep);
    auto prompt = push.promptForPushNotifications();
    // Two seconds of frames, to show that time alone answers nothing in manual mode.
    frames(120);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(prompt->isDone());

    // Goes to the oldest waiting post. The response is passed on as given: the extra field stays
    // and no recipients field is added.
    EXPECT_TRUE(push.inject("post_response", {{"response", {{"id", "n-1"}, {"extra", 3}}}}));
    // A null response means the post failed, and the error text goes to the callback.
    EXPECT_TRUE(push.inject("post_response", {{"response", nullptr}, {"error", "network"}}));
    EXPECT_FALSE(push.inject("post_response", {{"response", {{"id", "n-3"}}}})); // none waits
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(*answers[0].response, nlohmann::json({{"id", "n-1"}, {"extra", 3}}));
    EXPECT_FALSE(answers[1].response);
    EXPECT_EQ(answers[1].error, "network");
    // The logged id is taken from the injected response; the failed post keeps an empty one.
    EXPECT_EQ(push.posts()[0].id, "n-1");
    EXPECT_EQ(push.posts()[1].id, "");

    // An unknown state name is turned down and the prompt goes on waiting, so the next line can
    // still answer it.
    EXPECT_FALSE(push.inject("prompt_answer", {{"state", "Maybe"}}));
    EXPECT_TRUE(push.inject("prompt_answer", {{"state", "Denied"}}));
    ASSERT_TRUE(prompt->isDone());
    EXPECT_EQ(prompt->result().state, PushPermission::Denied);
    EXPECT_EQ(changes, (std::vector<Change>{{PushPermission::Denied, PushPermission::NotDetermined}}));

    // The permission is Denied by now, yet in manual mode the prompt still waits for an injected
    // answer. An answer with just an error completes it without a state.
    auto second = push.promptForPushNotifications();
    EXPECT_TRUE(push.inject("prompt_answer", {{"error", "prompt unavailable"}}));
    EXPECT_FALSE(second->result().state);
    EXPECT_EQ(second->result().error, "prompt unavailable");
    EXPECT_FALSE(push.inject("prompt_answer", {{"state", "Denied"}}));
}

TEST_F(PushSandboxTest, PermissionEventsCarryWhatIsInjected)
{
    SandboxPushSdk push({PushPermission::Denied});
    watch(push);
    // States may be given by name or number: 1 is Denied here and 3 below is Provisional. The
    // previous state may be left out, and then the one held so far is reported, which is
    // Authorized for the second event.
    EXPECT_TRUE(push.inject("permission", {{"current", "Authorized"}, {"previous", 1}}));
    EXPECT_TRUE(push.inject("permission", {{"current", 3}}));
    EXPECT_FALSE(push.inject("permission", {{"current", "Sometimes"}}));
    // The current state is required. Both refused events leave the observer uncalled and the
    // permission as it was.
    EXPECT_FALSE(push.inject("permission", {{"previous", "Denied"}}));
    EXPECT_EQ(changes, (std::vector<Change>{{PushPermission::Authorized, PushPermission::Denied},
                                            {PushPermission::Provisional, PushPermission::Authorized}}));
    EXPECT_EQ(push.permission(), PushPermission::Provisional);
}

TEST_F(PushSandboxTest, OpenedNotificationWithoutHandlerWaitsForTheFirstOne)
{
    SandboxPushSdk push;
    std::vector<std::pair<std::string, std::string>> opened;
    // Accepted although nobody listens yet, and kept through the frames below. The next event is
    // refused because its title is not a string.
    EXPECT_TRUE(push.inject("opened", {{"title", "Daily bonus"}, {"url", "app://x?link=reward"}}));
    EXPECT_FALSE(push.inject("opened", {{"title", 7}}));
    frames(3);
    auto id = push.addNotificationOpenedHandler([&](const PushOpenedResult& r) {
        // A failing ASSERT leaves just this lambda, not the test; it is there to stop the lines
        // below from using a missing notification.
        ASSERT_TRUE(r.notification);
        opened.emplace_back(r.notification->title, r.notification->launchUrl);
    });
    EXPECT_TRUE(opened.empty()); // never inside the call
    frames();
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{{"Daily bonus", "app://x?link=reward"}}));

    // With a handler in place the event reaches it inside inject(), without a frame. A missing url
    // is read as an empty launchUrl.
    EXPECT_TRUE(push.inject("opened", {{"title", "Only a title"}}));
    EXPECT_EQ(opened.back(), std::make_pair(std::string("Only a title"), std::string()));
    push.removeNotificationOpenedHandler(id);
    // Still accepted after the handler is gone; the count of 2 shows that the removed handler was
    // not called.
    EXPECT_TRUE(push.inject("opened", {}));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(PushSandboxTest, SubscriptionIdComesWithInitialisation)
{
    SandboxPushSdk fresh;
    EXPECT_EQ(fresh.subscriptionUserId(), "");
    fresh.initialize("app");
    // With no id among the device facts, initialize() makes one up in push id form.
    EXPECT_TRUE(isPushId(fresh.subscriptionUserId()));
    EXPECT_EQ(fresh.appId(), "app");

    // An id given with the facts is used as it is, even though player-7 does not have that form.
    SandboxPushSdk given({PushPermission::NotDetermined, true, "player-7"});
    given.initialize("app");
    EXPECT_EQ(given.subscriptionUserId(), "player-7");

    // With the second fact false no id is made, and it stays empty after initialize().
    SandboxPushSdk none({PushPermission::NotDetermined, false, ""});
    none.initialize("app");
    EXPECT_EQ(none.subscriptionUserId(), "");
}

TEST_F(PushSandboxTest, EveryCallIsReported)
{
    std::vector<std::string> calls;
    // The observer is global and refers to the local vector, so it must be taken off before the
    // test ends, or a later call would write to a vector that is gone.
    setCallObserver([&](const std::string& sdk, const std::string& call, const nlohmann::json& args) {
        calls.push_back(sdk + "." + call + args.dump());
    });
    SandboxPushSdk push;
    push.setLogLevel(PushLogLevel::None);
    push.setAlertLevel(PushLogLevel::Verbose);
    push.initialize("app-1");
    push.setPushEnabled(false);
    push.clearAllNotifications();
    setCallObserver({});
    // The first entry is setLogLevel, so building the SDK reports nothing. A call without
    // arguments is reported with an empty object.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(push.setLogLevel{"level":"None"})",
                         R"(push.setAlertLevel{"level":"Verbose"})",
                         R"(push.initialize{"app_id":"app-1"})",
                         R"(push.setPushEnabled{"enabled":false})",
                         R"(push.clearAllNotifications{})",
                     }));
    EXPECT_FALSE(push.pushEnabled());
    EXPECT_EQ(push.alertLevel(), PushLogLevel::Verbose);
}

TEST(PushAccessor, ThrowsUntilOneIsInstalled)
{
    // Nothing may be installed at the start. push() throws in that state while pushOrNull()
    // returns null, so code that can do without push should use the second.
    setPush(nullptr);
    EXPECT_THROW(push(), std::logic_error);
    EXPECT_EQ(pushOrNull(), nullptr);
    setPush(std::make_unique<SandboxPushSdk>());
    EXPECT_NE(pushOrNull(), nullptr);
    // Takes the global one away again, so the next test starts without an SDK.
    setPush(nullptr);
}

} // namespace
} // namespace sdk
