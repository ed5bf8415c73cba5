#include "WebViewFixture.hpp"

#include "engine/http/LoopbackServer.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace sdk {
namespace {

struct PageEvent {
    std::string kind; // "finished" or "error"
    int code;         // the status, or the error code
    std::string url;
    bool operator==(const PageEvent&) const = default;
};

struct ScriptedWebViewTest : test::WebViewFixture {
    engine::test::LoopbackServer server;
    ScriptedWebView view;
    std::vector<PageEvent> events;
    std::thread::id mainThread = std::this_thread::get_id();

    ScriptedWebViewTest()
    {
        server.http().Get("/index.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>game</html>", "text/html");
        });
        server.http().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        view.pageFinished.subscribe([this](WebView&, int status, const std::string& url) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            events.push_back({"finished", status, url});
        });
        view.loadingErrorReceived.subscribe([this](WebView&, int code, const std::string& message,
                                                   const WebViewErrorPayload& payload) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            EXPECT_FALSE(message.empty());
            events.push_back({"error", code, payload.url});
        });
    }

    void start()
    {
        server.start();
        trusted = {server.url("/")};
    }

    bool waitForEvents(std::size_t count)
    {
        return framesUntil([&] { return events.size() >= count; });
    }
};

TEST_F(ScriptedWebViewTest, APageFinishesWithTheStatusTheHostAnswered)
{
    start();
    struct Case {
        const char* path;
        int status;
    };
    const std::vector<Case> cases = {{"/index.html", 200}, {"/missing.html", 404}, {"/broken", 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        events.clear();
        std::string url = server.url(c.path);
        view.load(url);
        EXPECT_TRUE(events.empty()); // never inside the call
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(events, (std::vector<PageEvent>{{"finished", c.status, url}}));
        EXPECT_EQ(view.url(), url);
        EXPECT_FALSE(view.isLoading());
    }
}

TEST_F(ScriptedWebViewTest, ARefusedConnectionIsALoadingErrorAndLeavesNoPage)
{
    start();
    view.load(server.url("/index.html"));
    ASSERT_TRUE(waitForEvents(1));
    std::string url = "http://127.0.0.1:" + std::to_string(engine::test::unusedLoopbackPort()) + "/index.html";
    view.load(url);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.back(), (PageEvent{"error", int(WebViewError::CannotConnect), url}));
    EXPECT_EQ(view.url(), "");
    EXPECT_FALSE(view.onTrustedPage());
}

TEST_F(ScriptedWebViewTest, TheAddressIsEncodedOnlyWhereItMustBe)
{
    std::string target;
    std::mutex mutex;
    server.http().Get("/p", [&](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex);
        target = req.target;
    });
    start();
    std::vector<std::string> loads;
    WebViewObserver observer;
    observer.onOperation = [&](int, const std::string& op, const nlohmann::json& fields) {
        if (op == "load")
            loads.push_back(fields.at("url"));
    };
    setWebViewObserver(observer);

    std::string asBuilt = server.url("/p?&name=R1VFU1Q=&picture=a+b/c==&language=&sp=a b&u=\xC3\xA9&q=\"x\"&pct=%41");
    view.load(asBuilt);
    ASSERT_TRUE(waitForEvents(1));
    std::lock_guard lock(mutex);
    EXPECT_EQ(target, "/p?&name=R1VFU1Q=&picture=a+b/c==&language=&sp=a%20b&u=%C3%A9&q=%22x%22&pct=%41");
    EXPECT_EQ(loads, (std::vector<std::string>{asBuilt}));
    EXPECT_EQ(view.operations().at(0).name, "load");
    EXPECT_EQ(view.operations().at(0).detail, server.url(target));
}

TEST_F(ScriptedWebViewTest, TheBridgeWorksOnTheGamePageAndNowhereElse)
{
    engine::test::LoopbackServer other;
    other.http().Get("/ad.html", [](const httplib::Request&, httplib::Response& res) { res.set_content("ad", "text/html"); });
    other.start();
    start();
    view.addUrlScheme("vantrel");
    view.messageReceived.subscribe([](WebView& v, const WebViewMessage& m) {
        if (m.path == "ad_isloaded")
            v.evaluateJavaScript("adIsLoadedCallback('" + std::string(m.args.at("id")) + "', '" + std::string(m.args.at("type")) + "');");
    });

    // Before any page, nothing is trusted.
    view.navigate("vantrel://ad_isloaded?id=A&type=1");
    view.load(server.url("/index.html"));
    ASSERT_TRUE(waitForEvents(1));
    view.navigate("vantrel://ad_isloaded?id=A&type=1");
    EXPECT_EQ(view.scripts(), (std::vector<std::string>{"adIsLoadedCallback('A', '1');"}));

    // The page navigates elsewhere by itself; the other origin gets no bridge.
    view.navigate(other.url("/ad.html"));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events.back(), (PageEvent{"finished", 200, other.url("/ad.html")}));
    view.navigate("vantrel://ad_isloaded?id=B&type=1");
    view.evaluateJavaScript("adShowCallback('1');");
    EXPECT_EQ(view.scripts().size(), 1u);
}

TEST_F(ScriptedWebViewTest, APageRedirectedToAnotherOriginGetsNoBridge)
{
    engine::test::LoopbackServer other;
    other.http().Get("/landing.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("elsewhere", "text/html");
    });
    other.start();
    start();
    std::string target = other.url("/landing.html");
    server.http().Get("/away", [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    view.addUrlScheme("vantrel");
    int delivered = 0;
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage&) { ++delivered; });

    view.load(server.url("/away"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events.back().code, 200);
    EXPECT_EQ(view.url(), target) << "the page is where the redirect ended";
    view.navigate("vantrel://close");
    view.evaluateJavaScript("loginFailed('x');");
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(view.scripts().empty());
}

TEST_F(ScriptedWebViewTest, AnErrorInAPageHandlerIsRecordedAndTheViewGoesOn)
{
    start();
    view.pageFinished.subscribe([](WebView&, int, const std::string&) { throw std::runtime_error("page handler failed"); });
    view.load(server.url("/index.html"));
    ASSERT_TRUE(waitForEvents(1));
    view.load(server.url("/index.html"));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(nonFatal, (std::vector<std::string>{"page handler failed", "page handler failed"}));
}

TEST_F(ScriptedWebViewTest, ALoadUnderWayIsNeverReportedOnceTheViewIsDestroyed)
{
    engine::test::Gate reached;
    engine::test::Gate release;
    std::atomic<bool> answered = false;
    server.http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        reached.open();
        release.wait();
        res.set_content("late", "text/html");
        answered = true;
    });
    start();
    view.load(server.url("/slow"));
    ASSERT_TRUE(reached.wait());
    view.destroy();
    release.open();
    ASSERT_TRUE(framesUntil([&] { return answered.load(); }));
    int more = 0;
    ASSERT_TRUE(framesUntil([&] { return ++more > 20; }));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(view.isLoading());
}

} // namespace
} // namespace sdk
