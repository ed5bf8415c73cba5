// The demo game in the real web view: a purchase from its shop is credited on the game server
// once and then finished, and the page shows the server's balance.
#include "InProcess.hpp"

#include "hosts/desktop/DesktopApp.hpp"
#include "support/WebViewHarness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

namespace desktop {
namespace {

namespace fs = std::filesystem;

std::string pageValue(DesktopWebView& page, const std::string& script)
{
    testsupport::ScriptResult result;
    testsupport::evaluateScript(page.webKitView(), script, &result);
    EXPECT_TRUE(iterateUntil([&] { return result.done; }));
    return result.text;
}

TEST(ShopPurchase, IsCreditedOnceThenFinishedAndThePageShowsTheServersBalance)
{
    fs::path data = fs::temp_directory_path() / ("vantrel-shop-" + std::to_string(std::random_device{}()));
    Options options;
    options.dataDir = data;
    options.autoAnswer = true; // the store buys at once
    std::vector<std::string> scripts;
    std::vector<std::string> commands;
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    {
        DesktopApp app(options, application);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
        sdk::WebViewObserver observer;
        observer.onEval = [&](int, const std::string& js) { scripts.push_back(js); };
        observer.onMessage = [&](int, const sdk::WebViewMessage& m) { commands.push_back(m.path); };
        sdk::setWebViewObserver(observer);
        g_application_activate(G_APPLICATION(application));

        DesktopWebView* login = nullptr;
        ASSERT_TRUE(iterateUntil([&] { return (login = shownPage("/AppLogin.html")) != nullptr; }));
        login->navigateFromPage("applogin://req_login?type=guest&restart=0");
        DesktopWebView* game = nullptr;
        ASSERT_TRUE(iterateUntil([&] { return (game = shownPage("account_site=")) != nullptr; }));
        ASSERT_TRUE(iterateUntil([&] {
            return pageValue(*game, "!!document.querySelector('#shop button') && /ready/.test(byId('store').textContent)")
                == "true";
        }));

        pageValue(*game, "document.querySelector('#shop button').click(); 0");
        auto count = [&commands](const std::string& path) { return std::count(commands.begin(), commands.end(), path); };
        ASSERT_TRUE(iterateUntil([&] { return count("purchase_finish") > 0; }))
            << testing::PrintToString(commands) << " " << pageValue(*game, "byId('shopNote').textContent");
        iterateFor(2);
        EXPECT_EQ(count("purchase"), 1);
        EXPECT_EQ(count("purchase_finish"), 1) << "finished once, after the credit";

        // The server's balance, asked as the page does: the player's id is the page's uid.
        std::string uid = pageValue(*game, "new URLSearchParams(location.search).get('uid')");
        std::string origin = pageValue(*game, "location.origin");
        httplib::Client server(origin);
        auto answer = server.Get("/api/balance?uid=" + uid);
        ASSERT_TRUE(answer);
        long long balance = nlohmann::json::parse(answer->body).value("balance", -1LL);
        EXPECT_GT(balance, 0) << "credited";
        EXPECT_TRUE(iterateUntil([&] { return pageValue(*game, "byId('balance').textContent") == std::to_string(balance); }))
            << pageValue(*game, "byId('balance').textContent") << " vs " << balance;
        sdk::setWebViewObserver({});
    }
    g_object_unref(application);
    std::error_code ec;
    fs::remove_all(data, ec);
}

} // namespace
} // namespace desktop
