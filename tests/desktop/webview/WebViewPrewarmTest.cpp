// The web process started ahead of the first view: that view's pages speak to the app as any
// view's do, and no later view shares the process.
#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "hosts/desktop/webview/WebViewPrewarm.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "support/WebViewHarness.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desktop {
namespace {

void pages(httplib::Server& http)
{
    http.Get("/game.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><html><body>game</body></html>", "text/html");
    });
    http.Get("/vantrel-bridge.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("window.fromLibrary = 1;", "application/javascript");
    });
}

using testsupport::runUntil;

// One view of the app and what it heard.
struct Heard {
    std::unique_ptr<DesktopWebView> view;
    std::vector<std::string> messages;
    int finished = 0;
    int ended = 0;

    Heard(WebViewLayer& layer, const DesktopWebViewSettings& settings)
        : view(std::make_unique<DesktopWebView>(layer, settings))
    {
        view->addUrlScheme("vantrel");
        view->setFrame({0, 0, 300, 400});
        view->show(sdk::Fade::No, sdk::Edge::None, 0);
        view->messageReceived.subscribe([this](sdk::WebView&, const sdk::WebViewMessage& m) {
            messages.emplace_back(m.path);
        });
        view->pageFinished.subscribe([this](sdk::WebView&, int, const std::string&) { ++finished; });
        view->processEnded.subscribe([this](sdk::WebView&) { ++ended; });
    }
    // A message by the fast path, which only our extension in the page's process carries.
    void post(const std::string& path)
    {
        webkit_web_view_evaluate_javascript(
            view->webKitView(), ("window.webkit.messageHandlers.vantrel.postMessage('vantrel://" + path + "')").c_str(),
            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

struct WebViewPrewarmTest : ::testing::Test {
    static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }

    WebViewPrewarmTest()
    {
        sdk::resetWebViewSettings();
        sdk::setTrustedOrigins([this] { return std::vector<std::string>{game.base()}; });
        settings.prewarm = std::make_shared<WebViewPrewarm>(settings);
        settings.prewarm->start(game.base());
    }
    ~WebViewPrewarmTest() override
    {
        settings.prewarm.reset();
        sdk::setTrustedOrigins({});
    }

    testsupport::LoopbackHost game{pages};
    testsupport::FixedLayer layer;
    DesktopWebViewSettings settings;
};

TEST_F(WebViewPrewarmTest, TheFirstViewsPageSpeaksThroughOurExtension)
{
    Heard first(layer, settings);
    first.view->load(game.base() + "game.html");
    ASSERT_TRUE(runUntil([&] { return first.finished == 1; }));
    first.post("hello");
    ASSERT_TRUE(runUntil([&] { return !first.messages.empty(); }));
    EXPECT_EQ(first.messages, std::vector<std::string>{"hello"});
}

TEST_F(WebViewPrewarmTest, OnlyTheFirstViewTakesTheProcess)
{
    Heard first(layer, settings);
    Heard second(layer, settings);
    first.view->load(game.base() + "game.html");
    second.view->load(game.base() + "game.html");
    ASSERT_TRUE(runUntil([&] { return first.finished == 1 && second.finished == 1; }));
    first.view->terminateWebProcess();
    ASSERT_TRUE(runUntil([&] { return first.ended == 1; }));
    // The second page still answers: it was never in the first one's process.
    second.post("still");
    ASSERT_TRUE(runUntil([&] { return !second.messages.empty(); }));
    EXPECT_EQ(second.ended, 0);
    EXPECT_EQ(second.messages, std::vector<std::string>{"still"});
}

} // namespace
} // namespace desktop
