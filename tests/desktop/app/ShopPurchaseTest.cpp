// The demo game in the real web view: a purchase from its shop is credited on the game server
// once and then finished, and the page shows the server's balance.
#include "InProcess.hpp"

#include "hosts/desktop/DesktopApp.hpp"
#include "support/WebViewHarness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace desktop {
namespace {

namespace fs = std::filesystem;

TEST(ShopPurchase, IsCreditedOnceThenFinishedAndThePageShowsTheServersBalance)
{
    InProcessApp app(true); // the store buys at once
    ASSERT_TRUE(app.registered);
    DesktopWebView* game = app.guestGamePage();
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(iterateUntil([&] {
        return pageValue(*game, "!!document.querySelector('#shop button') && /ready/.test(byId('store').textContent)")
            == "true";
    }));

    pageValue(*game, "document.querySelector('#shop button').click(); 0");
    ASSERT_TRUE(iterateUntil([&] { return app.commandsNamed("purchase_finish") > 0; }))
        << testing::PrintToString(app.commands) << " " << pageValue(*game, "byId('shopNote').textContent");
    iterateFor(2);
    EXPECT_EQ(app.commandsNamed("purchase"), 1);
    EXPECT_EQ(app.commandsNamed("purchase_finish"), 1) << "finished once, after the credit";

    // The server's balance, asked as the page does: the player's id is the page's uid.
    std::string uid = pageValue(*game, "new URLSearchParams(location.search).get('uid')");
    httplib::Client server(pageValue(*game, "location.origin"));
    auto answer = server.Get("/api/balance?uid=" + uid);
    ASSERT_TRUE(answer);
    long long balance = nlohmann::json::parse(answer->body).value("balance", -1LL);
    EXPECT_GT(balance, 0) << "credited";
    EXPECT_TRUE(iterateUntil([&] { return pageValue(*game, "byId('balance').textContent") == std::to_string(balance); }))
        << pageValue(*game, "byId('balance').textContent") << " vs " << balance;
}

} // namespace
} // namespace desktop
