/*
 * Drives the base view through the entries a platform view calls from outside: script messages,
 * navigations, redirects and the end of the page's process. The subclass makes these callable and
 * leaves its hooks empty except for recording scripts, so the results come from the base's own
 * checks. Each address ends as a delivered message, as a drop with its reason, or as a navigation
 * left to go on, and the lists filled by the subscriber and the observer show which.
 */
#include "WebViewFixture.hpp"

#include <stdexcept>

namespace sdk {
namespace {

// A view as a real one would drive the base: loads, redirects, script messages and the end
// of the page's process come from outside.
class HostWebView final : public WebView {
public:
    using WebView::interceptNavigation;
    using WebView::interceptRedirect;
    using WebView::notifyProcessEnded;
    using WebView::receiveScriptMessage;
    // Moves the page by setting the main-frame address that trust is judged by. The load hook
    // below is empty, so tests change pages through this call.
    void commit(const std::string& url) { setMainFrameUrl(url); }
    std::vector<std::string> scripts;

protected:
    void loadImpl(const std::string&) override {}
    void reloadImpl() override {}
    void cleanCacheImpl() override {}
    void evaluateJavaScriptImpl(std::string script) override { scripts.push_back(std::move(script)); }
    void showImpl(Fade, Edge, double, std::function<void()>) override {}
    void destroyImpl() override {}
};

struct WebViewHostEntriesTest : test::WebViewFixture {
    HostWebView view;
    std::vector<WebViewMessage> messages;
    std::vector<std::string> drops; // "url reason"
    std::vector<std::string> ops;

    WebViewHostEntriesTest()
    {
        WebViewObserver o;
        o.onMessageDropped = [this](int, const std::string& url, const std::string& reason) {
            drops.push_back(url + " " + reason);
        };
        o.onOperation = [this](int, const std::string& op, const nlohmann::json&) { ops.push_back(op); };
        setWebViewObserver(std::move(o));
        // A message needs both a registered scheme and a page on a trusted host, so the tests
        // start with the two in place.
        view.addUrlScheme("vantrel");
        view.commit("http://game.test/index.html");
        view.messageReceived.subscribe([this](WebView&, const WebViewMessage& m) { messages.push_back(m); });
    }
};

TEST_F(WebViewHostEntriesTest, AScriptMessageTakesTheWayOfANavigation)
{
    struct Case {
        const char* body;
        const char* sender;
        const char* page;
        const char* dropped; // nullptr: delivered
    };
    // Delivery needs a registered scheme, a trusted sending frame and a trusted main page. An
    // empty sender counts as untrusted, and a game.test frame inside an evil.test page is refused
    // as well. Text that is no address is reported like an unregistered scheme.
    const Case cases[] = {
        {"vantrel://purchase?product=coin_1&a=%20b", "http://game.test/index.html", "http://game.test/", nullptr},
        {"VANTREL://close", "http://game.test/frame.html", "http://game.test/", nullptr},
        {"vantrel://close", "http://ads.test/", "http://game.test/", kDroppedUntrustedOrigin},
        {"vantrel://close", "", "http://game.test/", kDroppedUntrustedOrigin},
        {"vantrel://close", "http://game.test/", "http://evil.test/", kDroppedUntrustedOrigin},
        {"logevent://x", "http://game.test/", "http://game.test/", kDroppedUnregisteredScheme},
        {"not an address", "http://game.test/", "http://game.test/", kDroppedUnregisteredScheme},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        messages.clear();
        drops.clear();
        view.commit(c.page);
        view.receiveScriptMessage(c.body, c.sender);
        if (c.dropped) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(drops, std::vector<std::string>{std::string(c.body) + " " + c.dropped});
        } else {
            EXPECT_TRUE(drops.empty());
            EXPECT_EQ(messages, std::vector<WebViewMessage>{*parseWebViewMessage(c.body)});
            // The same text as a navigation gives the same message.
            EXPECT_TRUE(view.interceptNavigation(c.body));
            // The list was not cleared after the script message, so the navigation makes it two.
            // The assertion stops the test before index 1 is read if the second is absent.
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[1], messages[0]);
        }

        // A navigation of the sending frame meets the same gate.
        messages.clear();
        drops.clear();
        bool registered = view.hasUrlScheme(urlScheme(c.body));
        EXPECT_EQ(view.interceptNavigation(c.body, c.sender), registered);
        if (!registered) {
            EXPECT_TRUE(drops.empty());
        } else if (c.dropped) {
            EXPECT_EQ(drops, std::vector<std::string>{std::string(c.body) + " " + c.dropped});
        } else {
            EXPECT_EQ(messages, std::vector<WebViewMessage>{*parseWebViewMessage(c.body)});
        }
        if (!registered || c.dropped) {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(WebViewHostEntriesTest, AScriptMessagesHandlersAreGuardedAndMayAnswerThePage)
{
    // The handler answers before it throws, so the answer to "boom" must be kept, and the error
    // must not stop the next message from being handled.
    view.messageReceived.subscribe([this](WebView& v, const WebViewMessage& m) {
        v.evaluateJavaScript("answer('" + std::string(m.path) + "')");
        if (m.path == "boom")
            throw std::runtime_error("handler failed");
    });
    view.receiveScriptMessage("vantrel://boom", "http://game.test/");
    view.receiveScriptMessage("vantrel://fine", "http://game.test/");
    EXPECT_EQ(nonFatal, std::vector<std::string>{"handler failed"});
    EXPECT_EQ(view.scripts, (std::vector<std::string>{"answer('boom')", "answer('fine')"}));
}

TEST_F(WebViewHostEntriesTest, ARedirectToTheBridgeIsNeverAMessage)
{
    struct Case {
        const char* target;
        bool stopped;
    };
    // A registered scheme is stopped in either letter case and recorded with the reason
    // "redirect". Other targets go on and leave no record.
    const Case cases[] = {
        {"vantrel://purchase?product=coin_1", true},
        {"Vantrel://close", true},
        {"http://game.test/next.html", false},
        {"logevent://x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        drops.clear();
        EXPECT_EQ(view.interceptRedirect(c.target), c.stopped);
        EXPECT_EQ(drops, c.stopped ? std::vector<std::string>{std::string(c.target) + " redirect"}
                                   : std::vector<std::string>{});
    }
    EXPECT_TRUE(messages.empty()) << "not even from a trusted page";
}

TEST_F(WebViewHostEntriesTest, WhenThePagesProcessEndsNothingOfItIsTrustedAnyMore)
{
    int ended = 0;
    view.processEnded.subscribe([&](WebView& v) {
        EXPECT_EQ(&v, &view);
        ++ended;
    });
    view.notifyProcessEnded();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(view.url(), "");
    EXPECT_FALSE(view.onTrustedPage());
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), "process_ended");
    // The page address is now empty, which matches no trusted host. The script is dropped, and so
    // is the message below, although its sender is a trusted address.
    view.evaluateJavaScript("answer()");
    EXPECT_TRUE(view.scripts.empty());
    view.receiveScriptMessage("vantrel://close", "http://game.test/");
    EXPECT_TRUE(messages.empty());

    // A new page is trusted as usual; a destroyed view hears of no more ends.
    view.commit("http://game.test/index.html");
    EXPECT_TRUE(view.onTrustedPage());
    view.destroy();
    view.notifyProcessEnded();
    EXPECT_EQ(ended, 1);
}

} // namespace
} // namespace sdk
