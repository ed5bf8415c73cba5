/*
 * Opens the sandbox's prompts as real GTK dialogs, acts on them as a player would and checks the
 * answer each callback receives. A test finds a dialog by the start of its title and a button by
 * its exact label, then runs the main loop until the dialog has gone. The last test covers dialogs
 * whose process has ended, which must close without calling back.
 */
#include "GtkLoop.hpp"
#include "engine/MainQueue.hpp"
#include "hosts/desktop/prompts/PromptDialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop {
namespace {

using namespace desktop::test;

struct PromptDialogsTest : ::testing::Test {
    void SetUp() override { initGtk(); }
    // Waits for dialogs to close, since that can take some turns of the loop, and fails the test
    // that left one open. A leftover would otherwise be found by the next test's title search.
    void TearDown() override
    {
        // No dialog outlives its test.
        EXPECT_TRUE(iterateUntil([] { return !findDialog("Test "); }));
    }

    // Field initialisers run before SetUp, so dialogPrompts is called before initGtk and must not
    // need GTK yet.
    host::SandboxPrompts prompts = dialogPrompts(nullptr, {1});
    std::vector<std::string> answers;
};

// The definitionId is the text the purchase dialog is later searched for.
sdk::Product gems()
{
    sdk::Product product;
    product.definitionId = "gems_100";
    product.storeSpecificId = "com.vantrel.gems100";
    return product;
}

// Table driven: each row opens a fresh dialog, presses one button or closes the window, and names
// the single answer expected. The openers turn differently typed callbacks into words so that one
// loop can check them all.
TEST_F(PromptDialogsTest, EachButtonAnswersWhatItSaysAndClosingCancels)
{
    using Answers = std::vector<std::string>&;
    auto purchase = [this](Answers a) { prompts.purchase(gems(), [&a](bool yes) { a.push_back(yes ? "bought" : "cancelled"); }); };
    // Returns an opener for one remembered account. kept is captured by value because the opener
    // runs after this call has returned.
    auto account = [this](std::optional<std::string> kept) {
        return [this, kept](Answers a) {
            prompts.facebookAccount(kept, [&a](sdk::SandboxFacebookSdk::AccountChoice c) {
                // Tells the outcomes apart by id: with "1234" remembered, that id means kept, and
                // a new account has a different id starting with 1, giving "other 1". With nothing
                // remembered the id comes back empty, giving "new".
                a.push_back(c.cancelled ? "cancelled" : c.userId.empty() ? "new" : c.userId == "1234" ? "kept" : "other " + c.userId.substr(0, 1));
            });
        };
    };
    auto consent = [this](Answers a) {
        // Consenting and refusing both finish the form without an error, so both rows expect
        // "completed".
        prompts.consentForm([&a](std::optional<sdk::ConsentError> e) { a.push_back(e ? "error" : "completed"); });
    };
    auto review = [this](Answers a) { prompts.review([&a] { a.push_back("closed"); }); };
    auto permission = [this](Answers a) { prompts.pushPermission([&a](bool yes) { a.push_back(yes ? "allowed" : "denied"); }); };

    struct Case {
        std::function<void(Answers)> open;
        const char* title;
        const char* button; // nullptr: the window is closed instead
        const char* answer;
    } cases[] = {
        {purchase, "Test store — not a real purchase", "Buy", "bought"},
        {purchase, "Test store — not a real purchase", "Cancel", "cancelled"},
        {purchase, "Test store — not a real purchase", nullptr, "cancelled"},
        {account("1234"), "Test sign-in — not a real Facebook account", "Continue as 1234", "kept"},
        {account("1234"), "Test sign-in — not a real Facebook account", "New test account", "other 1"},
        {account(std::nullopt), "Test sign-in — not a real Facebook account", "New test account", "new"},
        {account("1234"), "Test sign-in — not a real Facebook account", "Cancel", "cancelled"},
        {account("1234"), "Test sign-in — not a real Facebook account", nullptr, "cancelled"},
        {consent, "Test consent form — not a real consent service", "Consent", "completed"},
        {consent, "Test consent form — not a real consent service", "Do not consent", "completed"},
        {review, "Test review — not a real store review", "Submit", "closed"},
        {review, "Test review — not a real store review", nullptr, "closed"},
        {permission, "Test notifications — not a real system prompt", "Allow", "allowed"},
        {permission, "Test notifications — not a real system prompt", "Don't allow", "denied"},
        {permission, "Test notifications — not a real system prompt", nullptr, "denied"},
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.title) + " / " + (c.button ? c.button : "closed");
        answers.clear();
        c.open(answers);
        GtkDialog* dialog = nullptr;
        // The assignment inside the condition keeps the dialog that ended the wait.
        ASSERT_TRUE(iterateUntil([&] { return (dialog = findDialog(c.title)) != nullptr; })) << name;
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog))) << name;
        EXPECT_THAT(texts(GTK_WIDGET(dialog)), testing::HasSubstr("Test service")) << name;
        EXPECT_TRUE(answers.empty()) << name; // nothing before the player acts
        if (c.button) {
            GtkButton* button = findButton(dialog, c.button);
            ASSERT_TRUE(button) << name;
            gtk_button_clicked(button);
        } else {
            // Takes the path of the window's close button, so a prompt dismissed without a choice
            // must still answer.
            gtk_window_close(GTK_WINDOW(dialog));
        }
        // From here the dialog pointer may be dangling, so the wait searches by title again.
        ASSERT_TRUE(iterateUntil([&] { return !findDialog(c.title); })) << name;
        // Comparing the whole list also catches a prompt that answers twice, for example once for
        // the button and again for the closing.
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << name;
    }
}

TEST_F(PromptDialogsTest, ThePurchaseDialogNamesTheProduct)
{
    prompts.purchase(gems(), [this](bool) { answers.push_back("answered"); });
    GtkDialog* dialog = nullptr;
    ASSERT_TRUE(iterateUntil([&] { return (dialog = findDialog("Test store")) != nullptr; }));
    EXPECT_THAT(texts(GTK_WIDGET(dialog)), testing::HasSubstr("gems_100"));
    // The dialog is closed for TearDown's sake; the answer itself is not checked here.
    gtk_button_clicked(findButton(dialog, "Cancel"));
}

// Closes an advert early or after its end and checks the reported outcome. An interstitial watched
// to the end reports rewarded as well.
TEST_F(PromptDialogsTest, TheAdvertRewardsOnlyWhenWatchedToTheEnd)
{
    struct Case {
        sdk::AdKind kind;
        bool waitForTheEnd;
        bool rewarded;
    } cases[] = {
        {sdk::AdKind::Rewarded, false, false},
        {sdk::AdKind::Rewarded, true, true},
        {sdk::AdKind::Interstitial, true, true},
    };
    for (const Case& c : cases) {
        std::vector<bool> outcomes;
        sdk::AdInfo info;
        info.adUnitIdentifier = "unit-1";
        // outcomes belongs to this turn of the loop and is captured by reference, so the dialog
        // must be gone before the turn ends.
        prompts.advert(c.kind, info, [&](sdk::SandboxAdsSdk::AdvertOutcome o) { outcomes.push_back(o.rewarded); });
        GtkDialog* dialog = nullptr;
        ASSERT_TRUE(iterateUntil([&] { return (dialog = findDialog("Test advert — not a real advert")) != nullptr; }));
        if (c.waitForTheEnd) {
            // Labels are compared whole, so the early "Close now" button does not match and the
            // wait lasts until the advert offers "Close".
            ASSERT_TRUE(iterateUntil([&] { return findButton(dialog, "Close") != nullptr; }));
            gtk_button_clicked(findButton(dialog, "Close"));
        } else {
            EXPECT_THAT(texts(GTK_WIDGET(dialog)), testing::HasSubstr("earns nothing"));
            gtk_button_clicked(findButton(dialog, "Close now"));
        }
        ASSERT_TRUE(iterateUntil([&] { return !findDialog("Test advert"); }));
        EXPECT_EQ(outcomes, std::vector<bool>{c.rewarded}) << c.waitForTheEnd;
    }
}

TEST_F(PromptDialogsTest, ADialogOfAnEndedProcessClosesWithoutAnswering)
{
    bool answered = false;
    prompts.purchase(gems(), [&](bool) { answered = true; });
    prompts.advert(sdk::AdKind::Rewarded, {}, [&](sdk::SandboxAdsSdk::AdvertOutcome) { answered = true; });
    GtkDialog* dialog = nullptr;
    // Both dialogs must be open together, so that one call has more than one to close.
    ASSERT_TRUE(iterateUntil([&] { return findDialog("Test store") && findDialog("Test advert"); }));
    closeProcessDialogs(); // the host says the process is gone
    // No loop runs between the call and these checks, so the dialogs must stop being visible
    // before closeProcessDialogs returns.
    EXPECT_FALSE(findDialog("Test store"));
    EXPECT_FALSE(findDialog("Test advert"));
    EXPECT_FALSE(answered);

    // Even a response that comes first is not answered into the new process.
    prompts.pushPermission([&](bool) { answered = true; });
    ASSERT_TRUE(iterateUntil([&] { return (dialog = findDialog("Test notifications")) != nullptr; }));
    // The prompt was opened under the previous generation, so the click below belongs to a process
    // that has ended: the dialog closes, but its callback stays uncalled.
    engine::mainQueue().newGeneration();
    gtk_button_clicked(findButton(dialog, "Allow"));
    EXPECT_TRUE(iterateUntil([] { return !findDialog("Test notifications"); }));
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace desktop
