// The desktop app in this process, its test services' dialogs shown: the player's choice in
// the purchase dialog, and an advert watched to its end, reach the page once.
#include "InProcess.hpp"

#include <gtest/gtest.h>

#include <string>

namespace desktop {
namespace {

struct Case {
    const char* name;
    std::string command; // what the game page sends
    std::string dialog;  // the title the dialog starts with
    double watch;        // seconds the player waits before answering
    int response;
    std::string answer; // the page function that must be called, once
    std::string never;  // one that must not be; "" for none
};

constexpr const char* kPurchase = "vantrel://purchase?productid=coin_1&ticket=T-9";
constexpr const char* kAdvert = "vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=1";
// The page hears of the show; the reward is the sandbox's, whose dialog tests cover it.
constexpr const char* kAdvertShown = "adShowCallback('9c2b4d6f8a0e1357', '0', '";

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// One case per test program run: a process registers one application.
class ServiceDialog : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Choices, ServiceDialog,
                         ::testing::Values(Case{"Buy", kPurchase, "Test store", 0, GTK_RESPONSE_ACCEPT,
                                                "puchaseCallbackResult('T-9', '", "puchaseCallbackFailed("},
                                           Case{"Cancel", kPurchase, "Test store", 0, GTK_RESPONSE_CANCEL,
                                                "puchaseCallbackFailed(", "puchaseCallbackResult("},
                                           // The test advert runs 5 seconds.
                                           Case{"AdvertWatched", kAdvert, "Test advert", 6, GTK_RESPONSE_CANCEL,
                                                kAdvertShown, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ServiceDialog, ThePlayersChoiceReachesThePageOnce)
{
    const Case& c = GetParam();
    InProcessApp app(false);
    ASSERT_TRUE(app.registered);
    DesktopWebView* game = app.guestGamePage();
    ASSERT_NE(game, nullptr);
    game->navigateFromPage(c.command);
    GtkDialog* dialog = nullptr;
    ASSERT_TRUE(iterateUntil([&] { return (dialog = dialogTitled(c.dialog)) != nullptr; }));
    iterateFor(c.watch);
    gtk_dialog_response(dialog, c.response);

    EXPECT_TRUE(iterateUntil([&] { return app.scriptsStartingWith(c.answer) > 0; }));
    iterateFor(2);
    EXPECT_EQ(app.scriptsStartingWith(c.answer), 1);
    if (!c.never.empty()) {
        EXPECT_EQ(app.scriptsStartingWith(c.never), 0);
    }
    EXPECT_EQ(dialogTitled(c.dialog), nullptr) << "the dialog is gone";
}

} // namespace
} // namespace desktop
