/*
 * Drives the consent sandbox frame by frame and checks when its callbacks fire and which consent
 * status they leave. A test asks for an info update and then for the form, moves the clock with
 * frames(), and reads the text that record() callbacks append to answers. Three ways of answering
 * are covered: timed automatic answers, a host prompt that holds the form open, and manual mode
 * where inject() supplies the outcome. An update has to come before the form, because the status
 * is Unknown until an update succeeds.
 */
#include "sdk/consent/SandboxConsentSdk.hpp"

#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

using namespace engine;
using sdk::ConsentStatus;

namespace {

// The clock is declared before the runtime because members are built in declaration order and the
// runtime is constructed from the clock.
struct ConsentSandboxTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    std::vector<std::string> answers;

    // Time moves before the frame runs, so n frames cover n/60 of a second; 30 frames are half a
    // second.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }
    // Turns an answer into one line, such as "first error 1 offline" or "second ok", so order and
    // outcome can be compared together. The callback captures the fixture, not a local, and may
    // therefore run long after this call returns.
    sdk::ConsentSdk::Done record(const std::string& what)
    {
        return [this, what](const std::optional<sdk::ConsentError>& error) {
            answers.push_back(what + (error ? " error " + std::to_string(error->code) + " " + error->message : " ok"));
        };
    }
};

TEST_F(ConsentSandboxTest, RequiredOnlyInAGdprRegionWhereTheFormObtainsIt)
{
    struct Case {
        std::string geography;
        ConsentStatus afterUpdate;
        ConsentStatus afterForm;
        int formFrames; // frames until the form answers
    };
    for (const Case& c : {Case{"other", ConsentStatus::NotRequired, ConsentStatus::NotRequired, 1},
             Case{"gdpr", ConsentStatus::Required, ConsentStatus::Obtained, 30}}) {
        SCOPED_TRACE(c.geography);
        // The list belongs to the fixture and is shared by both cases, so the lines of the
        // previous one must go first.
        answers.clear();
        sdk::SandboxConsentSdk consent{sdk::ConsentDeviceFacts{c.geography}};
        EXPECT_EQ(consent.consentStatus(), ConsentStatus::Unknown);
        consent.requestConsentInfoUpdate({}, record("update"));
        EXPECT_TRUE(answers.empty()) << "never inside the call";
        frames(1);
        EXPECT_EQ(answers, std::vector<std::string>{"update ok"});
        EXPECT_EQ(consent.consentStatus(), c.afterUpdate);

        consent.loadAndShowConsentFormIfRequired(record("form"));
        // Stops one frame short of the answer: 29 frames for "gdpr", none for "other". The count
        // must still be 1, and the single frame after it brings the answer.
        frames(c.formFrames - 1);
        EXPECT_EQ(answers.size(), 1u);
        frames(1);
        EXPECT_EQ(answers, (std::vector<std::string>{"update ok", "form ok"}));
        EXPECT_EQ(consent.consentStatus(), c.afterForm);

        consent.requestConsentInfoUpdate({}, record("again"));
        frames(1);
        EXPECT_EQ(consent.consentStatus(), c.afterForm) << "a later update keeps the player's answer";
    }
}

TEST_F(ConsentSandboxTest, AHostShowsARequiredFormAndItsAnswerIsTaken)
{
    sdk::SandboxConsentSdk consent{sdk::ConsentDeviceFacts{"gdpr"}};
    // Holds the answer function that the prompt receives, so the test decides when the player
    // responds.
    std::function<void(std::optional<sdk::ConsentError>)> pending;
    int asked = 0;
    consent.setFormPrompt([&](auto answer) {
        ++asked;
        pending = std::move(answer);
    });
    consent.requestConsentInfoUpdate({}, record("update"));
    frames(1);
    consent.loadAndShowConsentFormIfRequired(record("form"));
    // Two seconds, well past the 30 frames after which the automatic form answers, so a timer
    // still running would show up here.
    frames(120);
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(answers.size(), 1u) << "waits for the player";
    pending(sdk::ConsentError{7, "no form"});
    EXPECT_EQ(answers.size(), 1u) << "the answer takes effect on a later frame";
    frames(1);
    EXPECT_EQ(answers.back(), "form error 7 no form");
    EXPECT_EQ(consent.consentStatus(), ConsentStatus::Required);

    consent.loadAndShowConsentFormIfRequired(record("again"));
    // No frame has passed since the request, so this relies on the prompt running inside the call
    // and replacing pending with the new answer function.
    pending(std::nullopt);
    frames(1);
    EXPECT_EQ(answers.back(), "again ok");
    EXPECT_EQ(consent.consentStatus(), ConsentStatus::Obtained);

    consent.loadAndShowConsentFormIfRequired(record("no form"));
    frames(1);
    EXPECT_EQ(asked, 2) << "no form once consent is obtained";
    EXPECT_EQ(answers.back(), "no form ok");
}

TEST_F(ConsentSandboxTest, ManualModeAnswersWaitingRequestsInOrder)
{
    sdk::SandboxConsentSdk consent{sdk::ConsentDeviceFacts{"gdpr"}};
    consent.setAutomatic(false);
    consent.requestConsentInfoUpdate({}, record("first"));
    consent.requestConsentInfoUpdate({}, record("second"));
    frames(60);
    EXPECT_TRUE(answers.empty());
    // One injected event answers one waiting request, the oldest first. An error given as plain
    // text reaches the callback with code 1.
    EXPECT_TRUE(consent.inject("update", {{"error", "offline"}}));
    EXPECT_EQ(consent.consentStatus(), ConsentStatus::Unknown) << "a failed update places nobody";
    EXPECT_TRUE(consent.inject("update", {{"error", nullptr}}));
    EXPECT_EQ(consent.consentStatus(), ConsentStatus::Required);
    EXPECT_FALSE(consent.inject("update", {})) << "nothing waits";

    consent.loadAndShowConsentFormIfRequired(record("form"));
    consent.loadAndShowConsentFormIfRequired(record("form2"));
    EXPECT_TRUE(consent.inject("form", {{"error", {{"code", 7}, {"message", "no form"}}}}));
    EXPECT_EQ(consent.consentStatus(), ConsentStatus::Required);
    // The callback reports success while the status stays Required: a form that closes without
    // error does not by itself mean consent.
    EXPECT_TRUE(consent.inject("form", {{"error", nullptr}, {"status", "required"}})) << "dismissed without consent";
    EXPECT_EQ(consent.consentStatus(), ConsentStatus::Required);
    EXPECT_EQ(answers, (std::vector<std::string>{"first error 1 offline", "second ok", "form error 7 no form", "form2 ok"}));
}

TEST_F(ConsentSandboxTest, StatusCanBeSetByNameOrNumber)
{
    sdk::SandboxConsentSdk consent;
    struct Case {
        nlohmann::json value;
        std::optional<ConsentStatus> expected;
    };
    for (const Case& c : {
             // Accepted are exact lower-case names, numbers, and numbers written as text. Wrong
             // case, a number out of range and a boolean are refused.
             Case{"obtained", ConsentStatus::Obtained},
             Case{"not_required", ConsentStatus::NotRequired},
             Case{2, ConsentStatus::Required},
             Case{"0", ConsentStatus::Unknown},
             Case{"Obtained", std::nullopt},
             Case{4, std::nullopt},
             Case{true, std::nullopt},
         }) {
        SCOPED_TRACE(c.value.dump());
        // Starts from a known status, so a refused value is seen to leave Required untouched. The
        // case with 2 also ends at Required, and there the return value of inject() is what shows
        // acceptance.
        consent.inject("status", {{"value", "required"}});
        EXPECT_EQ(consent.inject("status", {{"value", c.value}}), c.expected.has_value());
        EXPECT_EQ(consent.consentStatus(), c.expected.value_or(ConsentStatus::Required));
    }
    EXPECT_FALSE(consent.inject("status", {}));
    EXPECT_FALSE(consent.inject("form", {{"error", 3}}));
    EXPECT_FALSE(consent.inject("reset", {}));
}

} // namespace
