/*
 * Checks the web view's contract with the app through a scripted view: which addresses become
 * messages, when scripts may run, what destruction cancels, and how settings are reported. A
 * navigation with a registered scheme goes through the trust check and reaches the subscribers
 * within the same call, while load errors and show completions arrive in later frames. Trust is
 * judged at the moment of each call, from the current page and the current provider. The last
 * group covers the component that makes a view through the factory and ties its life and enabled
 * state to an engine object.
 */
#include "WebViewFixture.hpp"

#include "engine/Object.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "sdk/webview/WebViewObject.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sdk {
namespace {

// Starts on a page of the trusted game host with two registered schemes, so a test that expects a
// drop has to change the page, the hosts or the view first.
struct WebViewTest : test::WebViewFixture {
    // As a member of the derived struct, the view is destroyed before the runtime and clock in the
    // base.
    ScriptedWebView view;
    std::vector<std::string> steps;

    WebViewTest()
    {
        view.addUrlScheme("vantrel");
        view.addUrlScheme("applogin");
        view.moveMainFrame("http://game.test/index.html?uid=1");
    }
};

TEST_F(WebViewTest, HandlersRunInOrderAndOneThatThrowsEndsOnlyThatMessage)
{
    // The message carries only "offset", so asking for "limit" throws std::out_of_range. That ends
    // the first message before the second subscriber sees it, while "close" reaches both.
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage& m) {
        steps.push_back("first " + std::string(m.path));
        if (m.path == "nongamelinefriends")
            (void)m.args.at("limit");
    });
    view.messageReceived.subscribe([&](WebView& v, const WebViewMessage& m) {
        EXPECT_EQ(&v, &view);
        steps.push_back("second " + std::string(m.path));
    });

    view.navigate("vantrel://nongamelinefriends?offset=0");
    view.navigate("vantrel://close");

    EXPECT_EQ(steps, (std::vector<std::string>{"first nongamelinefriends", "first close", "second close"}));
    ASSERT_EQ(nonFatal.size(), 1u);
    // The text of a library exception differs between implementations, so only its presence is
    // checked.
    EXPECT_FALSE(nonFatal[0].empty());
}

TEST_F(WebViewTest, AMessageSentFromAHandlerLeavesTheOneBeingHandledAsItWas)
{
    // The inner navigation is delivered before navigate() returns, so "inner B" is recorded first.
    // The outer message is read only after that: its path and id must still be "outer" and "A",
    // which would fail if both messages were parsed into the same storage.
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage& m) {
        if (m.path == "outer")
            view.navigate("vantrel://inner?id=B&x=2");
        steps.push_back(std::string(m.path) + " " + std::string(m.args.at("id")));
    });
    view.navigate("vantrel://outer?id=A");
    view.navigate("vantrel://next?id=C");
    EXPECT_EQ(steps, (std::vector<std::string>{"inner B", "outer A", "next C"}));
}

TEST_F(WebViewTest, AnErrorOfAnyKindIsRecordedOnceAndTheViewGoesOn)
{
    // A standard exception is recorded with its own text. A thrown int has none and becomes
    // "unknown error". The third message adds nothing, so the list ends with two entries.
    view.messageReceived.subscribe([](WebView&, const WebViewMessage& m) {
        if (m.path == "std")
            throw std::runtime_error("test exception please ignore");
        if (m.path == "other")
            throw 42;
    });
    view.navigate("vantrel://std");
    view.navigate("vantrel://other");
    view.navigate("vantrel://fine");
    EXPECT_EQ(nonFatal, (std::vector<std::string>{"test exception please ignore", "unknown error"}));
}

TEST_F(WebViewTest, OnlyRegisteredSchemesBecomeMessagesWhateverTheirCase)
{
    std::vector<WebViewMessage> seen;
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage& m) { seen.push_back(m); });
    view.navigate("VANTREL://close");
    view.navigate("logevent://log_firebase?name=x");
    // "VANTREL" matches the registered "vantrel", but the message keeps the scheme as it was sent.
    EXPECT_EQ(seen, (std::vector<WebViewMessage>{{"VANTREL", "close", {}}}));

    // The unregistered one went to the page as a load, which fails as unsupported.
    std::vector<int> errors;
    // Subscribed after the navigation and still in time, because the error is raised during a
    // later frame.
    view.loadingErrorReceived.subscribe([&](WebView&, int code, const std::string&, const WebViewErrorPayload& payload) {
        errors.push_back(code);
        EXPECT_EQ(payload.url, "logevent://log_firebase?name=x");
    });
    frames();
    EXPECT_EQ(errors, (std::vector<int>{int(WebViewError::UnsupportedUrl)}));
}

TEST_F(WebViewTest, MessagesReachTheAppOnlyFromAPageOfATrustedOrigin)
{
    struct Case {
        const char* page;
        bool delivered;
    };
    // Only scheme, host and port are compared, with letter case ignored in scheme and host. Port
    // 80 is the default for http and so equals no port, and the path /elsewhere passes although
    // the trusted address names /vantrel/. Without its port, review.test means 443 and not 8443.
    // The host game.test.evil.test merely begins with a trusted name and is refused.
    const std::vector<Case> cases = {
        {"http://game.test/index.html", true},
        {"http://game.test:80/other", true},
        {"HTTP://GAME.TEST", true},
        {"https://review.test:8443/elsewhere", true},
        {"https://game.test/", false},
        {"http://game.test:8080/", false},
        {"https://review.test/vantrel/", false},
        {"http://evil.test/", false},
        {"http://game.test.evil.test/", false},
        {"about:blank", false},
        {"", false},
    };
    std::vector<std::string> dropped;
    WebViewObserver observer;
    observer.onMessageDropped = [&](int id, const std::string& url, const std::string& reason) {
        EXPECT_EQ(id, view.id());
        dropped.push_back(url + " " + reason);
    };
    setWebViewObserver(observer);
    int delivered = 0;
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage&) { ++delivered; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The view is reused for all cases, so the counter and the drop list are cleared after
        // each move.
        view.moveMainFrame(c.page);
        delivered = 0;
        dropped.clear();
        view.navigate("applogin://req_login?type=guest&restart=0");
        EXPECT_EQ(delivered, c.delivered ? 1 : 0);
        EXPECT_EQ(dropped, c.delivered ? std::vector<std::string>{}
                                       : std::vector<std::string>{"applogin://req_login?type=guest&restart=0 untrusted_origin"});
        // A dropped message does not turn into a load either.
        EXPECT_FALSE(view.isLoading());
    }
}

TEST_F(WebViewTest, ScriptsRunOnlyInAPageOfATrustedOrigin)
{
    std::vector<std::string> evaluated;
    std::vector<std::string> dropped;
    WebViewObserver observer;
    // A script is reported through one of two callbacks: onEval when it runs, onEvalDropped when
    // it is refused. The lists below show that no script lands in both.
    observer.onEval = [&](int, const std::string& js) { evaluated.push_back(js); };
    observer.onEvalDropped = [&](int, const std::string& js, const std::string& reason) { dropped.push_back(js + " " + reason); };
    setWebViewObserver(observer);

    view.evaluateJavaScript("appleATTStatus('1');");
    view.moveMainFrame("http://evil.test/steal.html");
    view.evaluateJavaScript("accountLinkageLoginComplete('id', 'fb_asid', 'token', 'oidc');");
    // Trust comes back with the page: the refusal on evil.test has no lasting effect once the view
    // is on a trusted host again.
    view.moveMainFrame("https://review.test:8443/");
    view.evaluateJavaScript("adIsLoadedCallback(1);");

    EXPECT_EQ(view.scripts(), (std::vector<std::string>{"appleATTStatus('1');", "adIsLoadedCallback(1);"}));
    EXPECT_EQ(evaluated, view.scripts());
    EXPECT_EQ(dropped, (std::vector<std::string>{"accountLinkageLoginComplete('id', 'fb_asid', 'token', 'oidc'); untrusted_origin"}));
}

TEST_F(WebViewTest, AReplyIsCheckedAgainOnceThePageHasMoved)
{
    // The page moves between two replies of one handler. The check is made for each script and not
    // once for each message, so "second();" is dropped even though its message came from a trusted
    // page. "third();" is dropped because the page is still evil.test.
    view.messageReceived.subscribe([&](WebView& v, const WebViewMessage&) {
        v.evaluateJavaScript("first();");
        view.moveMainFrame("http://evil.test/");
        v.evaluateJavaScript("second();");
    });
    view.navigate("vantrel://x");
    view.evaluateJavaScript("third();");
    EXPECT_EQ(view.scripts(), (std::vector<std::string>{"first();"}));
}

TEST_F(WebViewTest, AChangeOfGameHostAppliesAtOnce)
{
    // As at launch, when the static data replaces the built-in game-site addresses: the old
    // host's page loses the bridge and the new host's page gains it.
    std::vector<std::string> delivered;
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage& m) { delivered.emplace_back(m.path); });
    view.navigate("vantrel://built_in_host");
    // The provider returns this vector, so the next message is already judged by the new list
    // without another call to setTrustedOrigins.
    trusted = {"http://game2.test:81"};
    view.navigate("vantrel://old_host_after_change");
    view.moveMainFrame("http://game2.test:81/x");
    view.navigate("vantrel://new_host");
    // With no provider no page is trusted, not even the one that was accepted a moment ago.
    setTrustedOrigins({});
    view.navigate("vantrel://none_trusted");
    EXPECT_EQ(delivered, (std::vector<std::string>{"built_in_host", "new_host"}));
}

TEST_F(WebViewTest, AChangeOfAViewedGameHostAppliesAtOnce)
{
    // As the app wires it: views of its settings, which are assigned anew in place.
    std::string game = kGameHost;
    std::string review = kReviewHost;
    // The provider hands out views of the two strings, which must therefore outlive its use. It is
    // replaced at the end of the test, before the strings go out of scope.
    setTrustedOrigins([&] { return BaseUrlViews{game, review}; });
    std::vector<std::string> delivered;
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage& m) { delivered.emplace_back(m.path); });
    view.navigate("vantrel://built_in_host");
    // With the length unchanged, the string can keep its storage too. A remembered result checked
    // only by pointer and size would miss this change, so the characters themselves have to count.
    game = "http://gam2.test/"; // the same length
    view.navigate("vantrel://old_host_after_change");
    view.moveMainFrame("http://gam2.test/x");
    view.navigate("vantrel://new_host");
    // The two settings change roles: the page on gam2.test is now trusted through the review
    // entry, while the game entry names port 8 of another host. Changing the review entry next
    // leaves that page without a match.
    review = game;
    game = "http://game.test:8";
    view.navigate("vantrel://still_trusted_as_review");
    review = "https://review.test";
    view.navigate("vantrel://none_left");
    view.moveMainFrame("https://review.test/");
    view.navigate("vantrel://review_host");
    setTrustedOrigins(nullptr);
    view.navigate("vantrel://none_trusted");
    EXPECT_EQ(delivered, (std::vector<std::string>{"built_in_host", "new_host", "still_trusted_as_review", "review_host"}));
}

// The views are read after the provider returns, so a temporary cannot be one.
template<typename S>
concept ViewableBaseUrl = requires(S&& url) { BaseUrlViews{std::forward<S>(url)}; };
static_assert(!ViewableBaseUrl<std::string>);
static_assert(ViewableBaseUrl<const std::string&>);
static_assert(ViewableBaseUrl<std::string&>);

TEST_F(WebViewTest, AScriptMovesIntoThePageAfterTheObserverHasSeenIt)
{
    std::string seen;
    WebViewObserver observer;
    observer.onEval = [&](int, const std::string& js) { seen = js; };
    setWebViewObserver(observer);
    // The 64 letters make the text too long for the storage that common string implementations
    // keep inside the object. A shorter text would change its address even when moved, and the
    // comparison of buffers would fail.
    std::string script = "adIsLoadedCallback('" + std::string(64, 'A') + "', '1');";
    // A copy to compare with, since `script` must not be relied on after the move.
    const std::string expected = script;
    const char* buffer = script.data();
    view.evaluateJavaScript(std::move(script));
    ASSERT_EQ(view.scripts().size(), 1u);
    // Compared as void pointers so that a failure prints addresses and not the text behind them.
    EXPECT_EQ(static_cast<const void*>(view.scripts()[0].data()), static_cast<const void*>(buffer)) << "copied on the way";
    EXPECT_EQ(view.scripts()[0], expected);
    EXPECT_EQ(seen, expected);
}

TEST_F(WebViewTest, ADestroyedViewDropsCallsAndRaisesNothing)
{
    int events = 0;
    bool shown = false;
    view.messageReceived.subscribe([&](WebView&, const WebViewMessage&) { ++events; });
    view.loadingErrorReceived.subscribe([&](WebView&, int, const std::string&, const WebViewErrorPayload&) { ++events; });
    std::vector<std::string> dropped;
    WebViewObserver observer;
    observer.onEvalDropped = [&](int, const std::string& js, const std::string& reason) { dropped.push_back(js + " " + reason); };
    observer.onMessageDropped = [&](int, const std::string& url, const std::string& reason) { dropped.push_back(url + " " + reason); };
    setWebViewObserver(observer);

    // Both calls leave work for later frames, a load result and a show completion, and destroy()
    // must cancel the two.
    view.load("file:///never.html");
    view.show(Fade::No, Edge::None, 0.1, [&] { shown = true; });
    view.destroy();
    // A second destroy() is allowed and does nothing harmful to the state checked below.
    view.destroy();
    view.evaluateJavaScript("adLoadCallback('u', '0', '');");
    view.navigate("vantrel://close");
    view.load("http://game.test/");
    view.setFrame({1, 2, 3, 4});
    // Thirty frames are half a second, well past the 0.1 seconds of the show, so a completion that
    // was still pending would have run.
    frames(30);

    EXPECT_EQ(events, 0);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(view.scripts().empty());
    // The reason is "destroyed" and not "untrusted_origin", so a drop after the end can be told
    // from one caused by the page.
    EXPECT_EQ(dropped, (std::vector<std::string>{"adLoadCallback('u', '0', ''); destroyed", "vantrel://close destroyed"}));
    // Still the last entry, which shows that the later load() and setFrame() were not carried out.
    EXPECT_EQ(view.operations().back(), (ScriptedWebView::Operation{"destroy", ""}));
    EXPECT_FALSE(view.isEnabled());
}

TEST_F(WebViewTest, AHandlerMayDestroyTheViewWhileTheMessageGoesOn)
{
    // Destroying the view inside a handler does not cut off the message in progress: the second
    // subscriber still runs, though its script is dropped. The next navigation reaches neither of
    // them, so there are two steps and not four.
    view.messageReceived.subscribe([&](WebView& v, const WebViewMessage&) {
        steps.push_back("first");
        v.destroy();
    });
    view.messageReceived.subscribe([&](WebView& v, const WebViewMessage&) {
        steps.push_back("second");
        v.evaluateJavaScript("late();");
    });
    view.navigate("vantrel://close");
    view.navigate("vantrel://close");
    EXPECT_EQ(steps, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(view.scripts().empty());
}

TEST_F(WebViewTest, ShowCompletesAfterItsDurationOfFrameTime)
{
    int completed = 0;
    view.show(Fade::No, Edge::None, 1.0, [&] { ++completed; });
    EXPECT_TRUE(view.isShown());
    // One second is 60 frames of 1/60, so after 59 the transition is still running and the next
    // frame ends it.
    frames(59);
    EXPECT_EQ(completed, 0);
    frames(1);
    EXPECT_EQ(completed, 1);
    // Game time does not hold the transition.
    rt.setTimeScale(0);
    view.show(Fade::Yes, Edge::Bottom, 0.4, [&] {
        ++completed;
        throw std::runtime_error("shown handler failed");
    });
    // Started while the 0.4 second show is pending, with no length and an empty completion. It
    // must neither cancel the earlier completion nor call the empty one.
    view.show(Fade::No, Edge::None, 0, {});
    // 0.4 seconds are 24 frames, counted even with the time scale at 0. The handler counts before
    // it throws, so `completed` reaches 2 and the error goes to the non-fatal handler.
    frames(24);
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(nonFatal, (std::vector<std::string>{"shown handler failed"}));
    EXPECT_EQ(view.operations(), (std::vector<ScriptedWebView::Operation>{{"displayed", "1"},
                                                                          {"show", "no none 1"},
                                                                          {"show", "yes bottom 0.4"},
                                                                          {"show", "no none 0"}}));
}

TEST_F(WebViewTest, SettingsReachTheViewAndTheObserver)
{
    std::vector<std::string> ops;
    WebViewObserver observer;
    observer.onOperation = [&](int id, const std::string& op, const nlohmann::json& fields) {
        ops.push_back(std::to_string(id) + " " + op + " " + fields.dump());
    };
    // Installed after the fixture's view was set up, so the expected list starts with the settings
    // made below and leaves out the schemes registered earlier.
    setWebViewObserver(observer);

    WebView::setAllowAutoPlay(true);
    WebView::setAllowInlinePlay(true);
    WebView::setWebContentsDebuggingEnabled(false);
    WebView::setLogLevel(WebViewLogLevel::Off);
    view.setFrame({0, 44, 1080, 1876});
    view.updateFrame();
    view.setBackgroundColor(engine::Color::black());
    view.setBackButtonEnabled(false);
    view.setVerticalScrollBarEnabled(false);
    view.setHorizontalScrollBarEnabled(false);
    view.setUserAgent("iPad");
    view.addUrlScheme("logevent");
    view.cleanCache();
    // A loopback address keeps the reload on this machine.
    std::string page = "http://127.0.0.1:" + std::to_string(engine::test::unusedLoopbackPort()) + "/index.html";
    view.moveMainFrame(page);
    view.reload();

    std::string id = std::to_string(view.id());
    // Process-wide settings are reported under id 0, as they belong to no single view. Each scroll
    // bar change reports both flags, so the first entry still shows the horizontal bar on.
    // update_frame repeats the rectangle set before, and moving the main frame adds no entry.
    EXPECT_EQ(ops, (std::vector<std::string>{
                       "0 autoplay {\"enabled\":true}",
                       "0 inline_media {\"enabled\":true}",
                       "0 content_debugging {\"enabled\":false}",
                       "0 log_level {\"level\":\"off\"}",
                       id + " frame {\"rect\":{\"height\":1876.0,\"width\":1080.0,\"x\":0.0,\"y\":44.0}}",
                       id + " update_frame {\"rect\":{\"height\":1876.0,\"width\":1080.0,\"x\":0.0,\"y\":44.0}}",
                       id + " background_color {\"color\":[0.0,0.0,0.0,1.0]}",
                       id + " back_key {\"enabled\":false}",
                       id + " scroll_bars {\"horizontal\":true,\"vertical\":false}",
                       id + " scroll_bars {\"horizontal\":false,\"vertical\":false}",
                       id + " user_agent {\"user_agent\":\"iPad\"}",
                       id + " add_scheme {\"scheme\":\"logevent\"}",
                       id + " clean_cache {}",
                       id + " reload {}",
                   }));
    EXPECT_TRUE(WebView::allowAutoPlay());
    EXPECT_TRUE(WebView::allowInlinePlay());
    EXPECT_EQ(WebView::logLevel(), WebViewLogLevel::Off);
    EXPECT_EQ(view.frame(), (engine::Rect{0, 44, 1080, 1876}));
    EXPECT_FALSE(view.backButtonEnabled());
    EXPECT_FALSE(view.verticalScrollBarEnabled());
    EXPECT_FALSE(view.horizontalScrollBarEnabled());
    // Registered as "logevent" and found in another letter case, as with incoming addresses.
    EXPECT_TRUE(view.hasUrlScheme("LogEvent"));
    EXPECT_EQ(view.operations().at(1), (ScriptedWebView::Operation{"frame", "0,44,1080,1876"}));
    // The page reloads from its own address.
    EXPECT_EQ(view.operations().back(), (ScriptedWebView::Operation{"reload", page}));

    // Autoplay was turned on above, so this shows that the reset really restores the default.
    resetWebViewSettings();
    EXPECT_FALSE(WebView::allowAutoPlay());
}

// Installs a factory, because the component makes its view through it and takes none from the
// test. "enabled" entries are left out of the list, so the tests can compare creation and
// destruction without the activity changes between them.
struct WebViewObjectTest : test::WebViewFixture {
    std::vector<std::string> ops;

    WebViewObjectTest()
    {
        setWebViewFactory([] { return std::make_unique<ScriptedWebView>(); });
        WebViewObserver observer;
        observer.onOperation = [&](int id, const std::string& op, const nlohmann::json&) {
            if (op != "enabled")
                ops.push_back(std::to_string(id) + " " + op);
        };
        setWebViewObserver(observer);
    }
};

TEST_F(WebViewObjectTest, TheViewIsMadeWithItsObjectAndGoesWithIt)
{
    engine::Object& object = engine::Object::create("WebView");
    auto& owner = object.addComponent<WebViewObject>();
    WebView& view = owner.view();
    EXPECT_EQ(findWebView(view.id()), &view);
    EXPECT_TRUE(view.isEnabled());

    object.setActive(false);
    EXPECT_FALSE(view.isEnabled());
    object.setActive(true);
    EXPECT_TRUE(view.isEnabled());

    // Copied now, because `view` refers to an object that is gone after the frame below.
    int id = view.id();
    object.destroy();
    // Destroying the object removes its view by the end of this frame, after which the id is no
    // longer found.
    frames();
    EXPECT_EQ(findWebView(id), nullptr);
    EXPECT_EQ(ops, (std::vector<std::string>{std::to_string(id) + " create", std::to_string(id) + " destroy"}));
}

TEST_F(WebViewObjectTest, CloseEndsThePageAtOnce)
{
    engine::Object& object = engine::Object::create("WebView");
    auto& owner = object.addComponent<WebViewObject>();
    owner.view().addUrlScheme("vantrel");
    owner.close();
    // Both are already marked as destroyed here, before a frame has run. The list of live views is
    // checked only after the frame.
    EXPECT_TRUE(owner.view().isDestroyed());
    EXPECT_TRUE(object.isDestroyed());
    frames();
    EXPECT_TRUE(webViews().empty());
}

TEST_F(WebViewObjectTest, OnAnInactiveObjectTheViewStartsDisabled)
{
    engine::Object& parent = engine::Object::create("Hidden");
    // The parent is switched off before the child exists, so the component is added to an object
    // that is inactive only through its parent. The view has to take that state when it is made
    // and follow the parent later.
    parent.setActive(false);
    auto& owner = engine::Object::create("WebView", &parent).addComponent<WebViewObject>();
    EXPECT_FALSE(owner.view().isEnabled());
    parent.setActive(true);
    EXPECT_TRUE(owner.view().isEnabled());
}

TEST_F(WebViewObjectTest, WithoutAFactoryNoViewIsMade)
{
    setWebViewFactory({});
    engine::Object& object = engine::Object::create("WebView");
    EXPECT_THROW(object.addComponent<WebViewObject>(), std::logic_error);
    // A factory that returns null is refused in the same way as no factory, so code holding a
    // WebViewObject can count on a view.
    setWebViewFactory([] { return std::unique_ptr<WebView>(); });
    EXPECT_THROW(object.addComponent<WebViewObject>(), std::logic_error);
    // The failed attempts must leave no component behind on the object.
    EXPECT_EQ(object.getComponent<WebViewObject>(), nullptr);
}

TEST_F(WebViewObjectTest, IdsCountFromOneInEachProcess)
{
    auto first = createWebView();
    auto second = createWebView();
    EXPECT_EQ(first->id(), 1);
    EXPECT_EQ(second->id(), 2);
    // The reset restarts the count even though both views are still alive, so the next view shares
    // id 1 with `first`. Ids are therefore distinct only between two resets.
    resetWebViewSettings();
    EXPECT_EQ(createWebView()->id(), 1);
}

} // namespace
} // namespace sdk
