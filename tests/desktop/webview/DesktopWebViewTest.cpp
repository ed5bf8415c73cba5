#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "gamehost/Pages.hpp"
#include "support/WebProcesses.hpp"
#include "support/WebViewHarness.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace desktop {
namespace {

using testsupport::FixedLayer;

// A page that does what its parent (or the test) asks, so a frame of any origin can be
// made to navigate or post by its own script.
// It can also keep the message handler of an empty frame of its own, move that frame to
// another address, and call the kept handler afterwards.
constexpr const char* kAgent = R"(<!doctype html><html><body><script>
var kept = null;
addEventListener("message", function (e) {
    if (e.data.nav) location.href = e.data.nav;
    if (e.data.post) window.webkit.messageHandlers.vantrel.postMessage(e.data.post);
    if (e.data.open) window.open(e.data.open);
    if (e.data.keep) {
        var child = document.createElement("iframe");
        document.body.appendChild(child);
        kept = child.contentWindow.webkit.messageHandlers.vantrel;
        child.onload = function () { parent.postMessage({moved: 1}, "*"); };
        child.src = e.data.keep;
    }
    if (e.data.callKept) kept.postMessage(e.data.callKept);
});
if (parent !== window) parent.postMessage({ready: 1}, "*");
</script></body></html>)";

// The game page: a value that only this document holds, and an optional iframe.
std::string gamePage(const std::string& frame)
{
    std::string page = R"(<!doctype html><html><body><script>
var stays = String(Math.random());
var frameReady = false;
var childMoved = false;
addEventListener("message", function (e) { if (e.data.ready) frameReady = true; if (e.data.moved) childMoved = true; });
function send(n, pace) {
    var i = 0;
    var channel = new MessageChannel();
    function next() { if (i < n) { location.href = "vantrel://m?i=" + (i++); pace(); } }
    channel.port1.onmessage = next;
    if (pace === "channel") pace = function () { channel.port2.postMessage(0); };
    else if (pace === "timeout") pace = function () { setTimeout(next, 0); };
    next();
}
</script>)";
    if (!frame.empty())
        page += "<iframe src=\"" + frame + "\"></iframe>";
    return page + "</body></html>";
}

// The pages of both hosts: the game host's origin and another one differ only in their port.
void pages(httplib::Server& http)
{
    http.Get("/game.html", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(gamePage(req.get_param_value("frame")), "text/html");
    });
    // The page library as the game host serves it, and a page that uses it.
    http.Get("/vantrel-bridge.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(gamehost::bridgeLibrary()), "text/javascript");
    });
    http.Get("/library.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><html><body><script src=\"/vantrel-bridge.js\"></script></body></html>",
                        "text/html");
    });
    http.Get("/agent.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kAgent, "text/html");
    });
    // A redirect is chosen by the server and not by a script of the page, so it must not count as
    // a call.
    http.Get("/bridge-redirect", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("vantrel://redirected?x=1", 302);
    });
    // The error status comes with a body, so the browser has a page to show and the load finishes
    // with 404.
    http.Get("/missing.html", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<!doctype html><p>not here</p>", "text/html");
    });
}

struct Server : testsupport::LoopbackHost {
    Server()
        : LoopbackHost(pages)
    {
    }
};

struct DesktopWebViewTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        // Scroll bars that take room, so a page can tell whether it has them.
        g_setenv("GTK_OVERLAY_SCROLLING", "0", TRUE);
        gtk_init(nullptr, nullptr);
    }

    Server game;  // the trusted game host
    Server other; // another origin: same address, another port
    FixedLayer layer;
    std::unique_ptr<DesktopWebView> view;
    std::vector<std::string> messages; // "path i"
    std::vector<std::string> drops;    // "url reason"
    std::vector<std::string> evals;
    std::vector<std::string> finished; // "status url"
    std::vector<std::string> errors;   // "code url"
    int ended = 0;

    DesktopWebViewTest()
    {
        sdk::resetWebViewSettings();
        sdk::setTrustedOrigins([this] { return std::vector<std::string>{game.base()}; });
        sdk::WebViewObserver o;
        o.onMessageDropped = [this](int, const std::string& url, const std::string& reason) {
            drops.push_back(url + " " + reason);
        };
        o.onEval = [this](int, const std::string& script) { evals.push_back(script); };
        setWebViewObserver(std::move(o));
        view = std::make_unique<DesktopWebView>(layer, DesktopWebViewSettings{});
        view->addUrlScheme("vantrel");
        view->setFrame({0, 0, 400, 700});
        view->show(sdk::Fade::No, sdk::Edge::None, 0);
        view->messageReceived.subscribe([this](sdk::WebView& v, const sdk::WebViewMessage& m) {
            auto it = m.args.find("i");
            messages.push_back(std::string(m.path) + (it == m.args.end() ? "" : " " + std::string(it->second)));
            // A handler answers the page, as the app's do.
            v.evaluateJavaScript("window.answered = (window.answered || 0) + 1;");
        });
        view->pageFinished.subscribe([this](sdk::WebView&, int status, const std::string& url) {
            finished.push_back(std::to_string(status) + " " + url);
        });
        view->loadingErrorReceived.subscribe(
            [this](sdk::WebView&, int code, const std::string&, const sdk::WebViewErrorPayload& p) {
                errors.push_back(std::to_string(code) + " " + p.url);
            });
        view->processEnded.subscribe([this](sdk::WebView&) { ++ended; });
    }

    ~DesktopWebViewTest() override
    {
        // The view is declared before the lists and would by itself be destroyed after them.
        // Resetting it first keeps its callbacks from writing to lists that are gone.
        view.reset();
        sdk::setTrustedOrigins({});
        sdk::setWebViewObserver({});
    }

    static bool until(const std::function<bool()>& done, int seconds = 30)
    {
        return testsupport::runUntil(done, seconds);
    }

    // The value of a script in the main frame, as text; for the test's own look into the page.
    std::string js(const std::string& script)
    {
        testsupport::ScriptResult result;
        // Goes straight to WebKit and not through the view's evaluateJavaScript, so the tests' own
        // scripts do not appear in evals.
        testsupport::evaluateScript(view->webKitView(), script, &result);
        EXPECT_TRUE(until([&] { return result.done; }));
        return result.text;
    }

    void loadAndWait(const std::string& url)
    {
        // The lists grow over the whole test, so the wait is for one more entry than before.
        // Errors count too, or a load that fails would wait until the time runs out.
        size_t before = finished.size() + errors.size();
        view->load(url);
        ASSERT_TRUE(until([&] { return finished.size() + errors.size() > before; })) << url;
    }

    bool dropped(const std::string& entry)
    {
        return std::find(drops.begin(), drops.end(), entry) != drops.end();
    }
};

TEST_F(DesktopWebViewTest, ANavigationToTheBridgeIsAMessageAndThePageStays)
{
    loadAndWait(game.base() + "game.html");
    ASSERT_EQ(finished, std::vector<std::string>{"200 " + game.base() + "game.html"});
    // Compared again after the message, to show that the page was not reloaded.
    std::string stays = js("stays");

    view->navigateFromPage("vantrel://buy?i=7");
    ASSERT_TRUE(until([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{"buy 7"});
    // The handler's answer ran in the page, so the way back works too.
    ASSERT_TRUE(until([&] { return js("window.answered") == "1"; }));
    EXPECT_EQ(js("stays"), stays) << "the same document";
    EXPECT_EQ(view->url(), game.base() + "game.html");
    EXPECT_TRUE(errors.empty()) << "an ignored navigation is no loading error";
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(DesktopWebViewTest, OnlyFramesOfTheGameHostReachTheBridge)
{
    struct Case {
        const char* name;
        bool pageOnGame;  // the main frame's page on the game host
        const char* frame; // "" none, "game" or "other": whose agent page the iframe shows; "blank": about:blank
        const char* via;   // "nav", "post" or "open", done by the iframe, or the main frame when none
        const char* dropReason; // nullptr: delivered
    };
    const Case cases[] = {
        {"same-origin iframe, navigation", true, "game", "nav", nullptr},
        {"same-origin iframe, fast path", true, "game", "post", nullptr},
        {"game page, new window", true, "", "open", nullptr},
        {"same-origin iframe, new window", true, "game", "open", nullptr},
        {"iframe of another origin, navigation", true, "other", "nav", sdk::kDroppedUntrustedOrigin},
        {"iframe of another origin, fast path", true, "other", "post", sdk::kDroppedUntrustedOrigin},
        {"iframe of another origin, new window", true, "other", "open", sdk::kDroppedUntrustedOrigin},
        {"page of another origin, navigation", false, "", "nav", sdk::kDroppedUntrustedOrigin},
        {"page of another origin, fast path", false, "", "post", sdk::kDroppedUntrustedOrigin},
        {"game page after those, navigation", true, "", "nav", nullptr},
        {"game page with an empty iframe of its own, navigation", true, "blank", "nav", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kind = c.frame;
        std::string frame = kind == "game" ? game.base() + "agent.html"
            : kind == "other"              ? other.base() + "agent.html"
            : kind == "blank"              ? "about:blank"
                                           : "";
        loadAndWait((c.pageOnGame ? game.base() : other.base()) + "game.html?frame=" + frame);
        // Cleared after the load and before the action, so the checks below see only what this
        // case caused.
        messages.clear();
        drops.clear();
        evals.clear();
        std::string url = std::string("vantrel://") + c.via + "?i=1";
        std::string action = std::string("{") + c.via + ": '" + url + "'}";
        if (kind == "blank") {
            // The page writes into its empty frame, as pages do with such frames.
            js("frames[0].document.body.textContent = 'x'; 0");
            view->navigateFromPage(url);
        } else if (!frame.empty()) {
            // A message posted before the agent has added its listener would be lost, so the
            // iframe reports that it is ready first.
            ASSERT_TRUE(until([&] { return js("frameReady") == "true"; }));
            js("frames[0].postMessage(" + action + ", '*'); 0");
        } else if (std::string(c.via) == "nav") {
            view->navigateFromPage(url);
        } else if (std::string(c.via) == "open") {
            js("window.open('" + url + "'); 0");
        } else {
            js("window.webkit.messageHandlers.vantrel.postMessage('" + url + "'); 0");
        }
        if (c.dropReason) {
            // Seeing the drop shows that the call reached the view and was turned down, which
            // empty lists alone would not prove.
            ASSERT_TRUE(until([&] { return dropped(url + " " + c.dropReason); })) << testing::PrintToString(drops);
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(evals.empty()) << "no script call";
        } else {
            ASSERT_TRUE(until([&] { return !messages.empty(); })) << testing::PrintToString(drops);
            EXPECT_EQ(messages, std::vector<std::string>{std::string(c.via) + " 1"});
            // One message brings one answer from the handler, so a second script call would mean a
            // repeated delivery.
            EXPECT_EQ(evals.size(), 1u);
        }
    }
}

// An empty frame speaks for the origin of its creator; once it shows a page of its own, a
// handler kept from before still does, never for that page.
TEST_F(DesktopWebViewTest, AKeptHandlerSpeaksForTheDocumentItWasMadeIn)
{
    struct Case {
        const char* name;
        const char* creator; // whose page makes the empty frame: "game" (the main frame) or "other" (its iframe)
        const char* caller;  // "kept": the creator calls the kept handler; "own": the moved frame's own page calls
        bool delivered;
    };
    const Case cases[] = {
        {"another origin's empty frame moved to the game host, its kept handler", "other", "kept", false},
        {"the game page's empty frame moved to another page of it, its kept handler", "game", "kept", true},
        {"the moved frame's own page on the game host", "other", "own", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool byOther = std::string(c.creator) == "other";
        loadAndWait(game.base() + "game.html?frame=" + (byOther ? other.base() + "agent.html" : ""));
        messages.clear();
        drops.clear();
        // A page of the game host that is no game page; a 404 is enough.
        std::string keep = "{keep: '" + game.base() + "missing.html'}";
        if (byOther) {
            ASSERT_TRUE(until([&] { return js("frameReady") == "true"; }));
            js("frames[0].postMessage(" + keep + ", '*'); 0");
        } else {
            js("var f = document.createElement('iframe'); document.body.appendChild(f);"
               "var kept = f.contentWindow.webkit.messageHandlers.vantrel;"
               "f.onload = function () { childMoved = true; }; f.src = '" + game.base() + "missing.html'; 0");
        }
        ASSERT_TRUE(until([&] { return js("childMoved") == "true"; }));
        const std::string url = "vantrel://kept?i=1";
        std::string moved = byOther ? "frames[0].frames[0]" : "frames[0]";
        if (std::string(c.caller) == "own")
            js(moved + ".webkit.messageHandlers.vantrel.postMessage('" + url + "'); 0");
        else if (byOther)
            js("frames[0].postMessage({callKept: '" + url + "'}, '*'); 0");
        else
            js("kept.postMessage('" + url + "'); 0");
        if (c.delivered) {
            ASSERT_TRUE(until([&] { return !messages.empty(); })) << testing::PrintToString(drops);
            EXPECT_EQ(messages, std::vector<std::string>{"kept 1"});
        } else {
            ASSERT_TRUE(until([&] { return dropped(url + " " + sdk::kDroppedUntrustedOrigin); }))
                << testing::PrintToString(drops);
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(DesktopWebViewTest, ARedirectToTheBridgeIsNoMessage)
{
    loadAndWait(game.base() + "game.html");
    std::string stays = js("stays");
    view->navigateFromPage(game.base() + "bridge-redirect");
    ASSERT_TRUE(until([&] { return dropped("vantrel://redirected?x=1 redirect"); })) << testing::PrintToString(drops);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(evals.empty());
    // The stopped load was no page and no failure of the page shown.
    view->navigateFromPage("vantrel://after?i=1");
    // This second call shows that the bridge still works after the stopped load, and gives a
    // wrongly reported error or finished page time to arrive before the checks.
    ASSERT_TRUE(until([&] { return !messages.empty(); }));
    EXPECT_EQ(js("stays"), stays);
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
    EXPECT_EQ(finished.size(), 1u) << "the stopped load finished no page";

    // A load the app asks for that ends there brought no page.
    loadAndWait(game.base() + "bridge-redirect");
    EXPECT_EQ(errors, std::vector<std::string>{std::to_string(int(sdk::WebViewError::UnsupportedUrl)) + " "
                                               + game.base() + "bridge-redirect"});
    // The one entry is "after 1" from above.
    EXPECT_TRUE(messages.size() == 1u) << "still no message";
}

TEST_F(DesktopWebViewTest, ABurstThroughTheFastPathArrivesWholeAndInOrder)
{
    loadAndWait(game.base() + "game.html");
    // All the posts happen in one task. The fast path needs no pacing, unlike the navigations
    // further down.
    js("for (var i = 0; i < 1000; ++i) window.webkit.messageHandlers.vantrel.postMessage('vantrel://m?i=' + i); 0");
    ASSERT_TRUE(until([&] { return messages.size() >= 1000; })) << messages.size();
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i)
        expected.push_back("m " + std::to_string(i));
    // Comparing the whole list catches lost, repeated and swapped messages alike.
    EXPECT_EQ(messages, expected);
}

TEST_F(DesktopWebViewTest, ABurstFromThePageLibraryArrivesWholeAndInOrderOnEitherPath)
{
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i)
        expected.push_back("m " + std::to_string(i));
    for (const char* path : {"navigation", "fast"}) {
        SCOPED_TRACE(path);
        loadAndWait(game.base() + "library.html");
        messages.clear();
        // The script leaves the pacing of its navigations to the library: it calls send 1000 times
        // in a row on either path.
        js(std::string("Vantrel.configure({path: '") + path
           + "'}); for (var i = 0; i < 1000; ++i) Vantrel.send('vantrel', 'm', {i: i}); 0");
        until([&] { return messages.size() >= 1000; }, 60);
        EXPECT_EQ(messages, expected);
        // The library's own count for this path shows that the calls went the way that was
        // configured.
        EXPECT_EQ(js(std::string("Vantrel.sent('") + path + "')"), "1000");
    }
}

// A view whose UI process has a script message handler of its own: WebKit's window.webkit
// then, and the page's collector may make its objects afresh. The page makes garbage between
// rounds, so collections come; the fast path must outlast them.
TEST_F(DesktopWebViewTest, TheFastPathOutlastsCollectionsBesideAHandlerOfTheViewsOwn)
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view->webKitView());
    int own = 0;
    g_signal_connect(content, "script-message-received::own",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                         ++*static_cast<int*>(data);
                     }),
                     &own);
    webkit_user_content_manager_register_script_message_handler(content, "own");
    loadAndWait(game.base() + "library.html");
    messages.clear();
    std::vector<std::string> expected;
    for (int round = 0; round < 5; ++round) {
        js("(function () { var a = []; for (var k = 0; k < 300000; ++k) a.push({k: k, s: 'x' + k}); })(); 0");
        js("for (var i = " + std::to_string(round * 20) + ", n = i + 20; i < n; ++i) {"
           " Vantrel.send('vantrel', 'm', {i: i}); window.webkit.messageHandlers.own.postMessage(i); } 0");
        for (int i = round * 20; i < round * 20 + 20; ++i)
            expected.push_back("m " + std::to_string(i));
        ASSERT_TRUE(until([&] { return messages.size() >= expected.size() && own >= int(expected.size()); }))
            << messages.size() << " after round " << round;
    }
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(own, 100);
    EXPECT_EQ(js("[Vantrel.sent('fast'), Vantrel.sent('navigation'), Vantrel.fallbacks()].join()"), "100,0,0");
    g_signal_handlers_disconnect_by_data(content, &own);
    webkit_user_content_manager_unregister_script_message_handler(content, "own");
}

// The sources attached to the UI process's main loop: each one is looked at on every turn of
// the loop, so one left behind per message costs memory and, at last, the whole of a core.
int mainLoopSources()
{
    GSource* probe = g_idle_source_new();
    guint last = g_source_attach(probe, nullptr);
    g_source_destroy(probe);
    g_source_unref(probe);
    int live = 0;
    for (guint id = 1; id < last; ++id)
        live += g_main_context_find_source_by_id(nullptr, id) != nullptr;
    return live;
}

TEST_F(DesktopWebViewTest, ABurstByNavigationLeavesTheMainLoopAsItWas)
{
    loadAndWait(game.base() + "library.html");
    auto burst = [&](int n) {
        messages.clear();
        js("Vantrel.configure({path: 'navigation'}); for (var i = 0; i < " + std::to_string(n)
           + "; ++i) Vantrel.send('vantrel', 'm', {i: i}); 0");
        ASSERT_TRUE(until([&] { return messages.size() >= size_t(n); }, 120)) << messages.size();
    };
    burst(20); // what the engine makes once for the first ones
    int before = mainLoopSources();
    burst(2000);
    EXPECT_EQ(messages.size(), 2000u);
    EXPECT_LT(mainLoopSources() - before, 20) << "sources left behind by 2000 navigations";
}

// How a page must pace its navigations so that none is lost: the figures go to the log.
TEST_F(DesktopWebViewTest, ABurstOfNavigationsPacedByTasksArrivesWholeAndInOrder)
{
    for (const char* pace : {"channel", "timeout"}) {
        SCOPED_TRACE(pace);
        loadAndWait(game.base() + "game.html");
        messages.clear();
        auto start = std::chrono::steady_clock::now();
        // The script returns after the first navigation. The others follow from tasks that run
        // while the loop below turns.
        js(std::string("send(1000, '") + pace + "'); 0");
        // Waits for the last message and not for a number of them, so a gap in the middle does not
        // use up the full minute.
        until([&] { return !messages.empty() && messages.back() == "m 999"; }, 60);
        std::vector<std::string> expected;
        for (int i = 0; i < 1000; ++i)
            expected.push_back("m " + std::to_string(i));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("navigation burst paced by %s: %zu of 1000 arrived in %.2f s\n", pace, messages.size(), seconds);
        EXPECT_EQ(messages, expected);
    }
}

// For the record: navigations in one task are coalesced by the page; most are lost.
TEST_F(DesktopWebViewTest, ABurstOfNavigationsInOneTaskLosesMost)
{
    loadAndWait(game.base() + "game.html");
    js("for (var k = 0; k < 1000; ++k) location.href = 'vantrel://m?i=' + k; 0");
    // Serves as an end mark: once it has arrived, the count of the burst can be taken. It is left
    // out of the printed figure.
    view->navigateFromPage("vantrel://end");
    until([&] { return !messages.empty() && messages.back() == "end"; });
    std::printf("navigation burst in one task: %zu of 1000 arrived\n", messages.size() - 1);
    // All 1000 and the end mark would make 1001, so the check holds as soon as one navigation was
    // lost.
    EXPECT_LT(messages.size(), 1001u);
}

TEST_F(DesktopWebViewTest, PageLoadsEndWithTheirStatusOrARealFailure)
{
    loadAndWait(game.base() + "missing.html");
    EXPECT_EQ(finished, std::vector<std::string>{"404 " + game.base() + "missing.html"});

    // A port nobody listens on: the server's own, once it has stopped.
    std::string refused;
    {
        // The address is read while the server runs. The end of this scope stops the server and
        // leaves its port without a listener.
        Server gone;
        refused = gone.base() + "game.html";
    }
    loadAndWait(refused);
    EXPECT_EQ(errors, std::vector<std::string>{std::to_string(int(sdk::WebViewError::CannotConnect)) + " " + refused});
    // The view no longer gives the address of the page that was shown before the failed load.
    EXPECT_EQ(view->url(), "");
}

TEST_F(DesktopWebViewTest, ScriptCallsRunInTheOrderSent)
{
    loadAndWait(game.base() + "game.html");
    // The calls are sent without waiting for one another, so the page's array shows the order in
    // which they ran.
    for (int i = 0; i < 200; ++i)
        view->evaluateJavaScript("(window.order = window.order || []).push(" + std::to_string(i) + ");");
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += (i ? "," : "") + std::to_string(i);
    // Until the first script has run there is no array, and String() turns that into the text
    // "undefined" instead of an error.
    ASSERT_TRUE(until([&] { return js("String(window.order && window.order.length)") == "200"; }));
    EXPECT_EQ(js("window.order.join(',')"), expected);
}

TEST_F(DesktopWebViewTest, WhenThePagesProcessEndsTheViewSaysSoAndALoadBringsItBack)
{
    loadAndWait(game.base() + "game.html");
    view->terminateWebProcess();
    ASSERT_TRUE(until([&] { return ended == 1; }));
    // With its process gone there is no page, so the view has no address until the next load.
    EXPECT_EQ(view->url(), "");
    loadAndWait(game.base() + "game.html");
    // One call on each path, since both have to work again in the new process. The fast one is
    // sent first, and the list has to keep that order.
    js("window.webkit.messageHandlers.vantrel.postMessage('vantrel://back?i=1'); 0");
    view->navigateFromPage("vantrel://back?i=2");
    ASSERT_TRUE(until([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages, (std::vector<std::string>{"back 1", "back 2"}));
    EXPECT_EQ(ended, 1);
}

// The app gives up on a page that keeps ending by destroying its view in the handler; WebKit
// still uses the view after the signal.
TEST_F(DesktopWebViewTest, AViewDestroyedWhenItsProcessEndsTakesNothingDownWithIt)
{
    loadAndWait(game.base() + "game.html");
    view->processEnded.subscribe([](sdk::WebView& v) { v.destroy(); });
    // Killed, as a crash ends it: WebKit's own termination takes another way.
    int killed = testsupport::killWebProcesses(::getpid());
    ASSERT_GT(killed, 0) << "no web process found";
    ASSERT_TRUE(until([&] { return ended == 1; }));
    // The loop goes on: another view loads a page to its end.
    DesktopWebView next(layer, DesktopWebViewSettings{});
    next.setFrame({0, 0, 400, 700});
    next.show(sdk::Fade::No, sdk::Edge::None, 0);
    bool loaded = false;
    next.pageFinished.subscribe([&](sdk::WebView&, int, const std::string&) { loaded = true; });
    next.load(game.base() + "game.html");
    ASSERT_TRUE(until([&] { return loaded; }));
    EXPECT_TRUE(view->isDestroyed());
}

TEST_F(DesktopWebViewTest, NothingIsRaisedAfterDestroy)
{
    loadAndWait(game.base() + "game.html");
    bool completed = false;
    // This fade is still running when the view is destroyed, so its completion must not be called
    // any more.
    view->show(sdk::Fade::Yes, sdk::Edge::None, 0.05, [&] { completed = true; });
    // Sent, not waited for: the message is on its way when the view goes.
    webkit_web_view_evaluate_javascript(view->webKitView(),
                                        "window.webkit.messageHandlers.vantrel.postMessage('vantrel://late?i=1')", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    view->destroy();
    int ticks = 0;
    // The 200 ms outlast the fade of 50 ms, so a completion or message that was still to come
    // would show up. The wait below ends only after the timer has fired, which keeps the pointer
    // to ticks valid.
    g_timeout_add(200, [](gpointer data) { ++*static_cast<int*>(data); return gboolean(G_SOURCE_REMOVE); }, &ticks);
    until([&] { return ticks > 0; });
    EXPECT_FALSE(completed);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DesktopWebViewTest, AShowEndsAfterItsFade)
{
    loadAndWait(game.base() + "game.html");
    bool completed = false;
    view->show(sdk::Fade::Yes, sdk::Edge::None, 0.1, [&] { completed = true; });
    EXPECT_FALSE(completed) << "never inside the call";
    // The fade starts inside the call: the widget is already below full opacity before the loop
    // has run.
    EXPECT_LT(gtk_widget_get_opacity(GTK_WIDGET(view->webKitView())), 1.0);
    ASSERT_TRUE(until([&] { return completed; }));
    EXPECT_EQ(gtk_widget_get_opacity(GTK_WIDGET(view->webKitView())), 1.0);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view->webKitView())));
    // Disabling hides the widget itself and does not depend on its opacity.
    view->setEnabled(false);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(view->webKitView())));
}

TEST_F(DesktopWebViewTest, TheSettingsOfTheBaseReachWebKit)
{
    view->setUserAgent("VantrelTest/1.0");
    view->setBackgroundColor({0, 0, 0, 0});
    loadAndWait(game.base() + "game.html");
    EXPECT_EQ(js("navigator.userAgent"), "VantrelTest/1.0");
    GdkRGBA background;
    webkit_web_view_get_background_color(view->webKitView(), &background);
    EXPECT_EQ(background.alpha, 0.0);

    // The back key goes back only when the page lets it and there is a page before.
    EXPECT_FALSE(view->goBack());
    // A page with status 404 still enters the history, so now there is something to go back to,
    // and the next refusal can only come from the setting.
    loadAndWait(game.base() + "missing.html");
    view->setBackButtonEnabled(false);
    EXPECT_FALSE(view->goBack());
    view->setBackButtonEnabled(true);
    EXPECT_TRUE(view->goBack());
    ASSERT_TRUE(until([&] { return view->url() == game.base() + "game.html"; }));

    // The inspector only for development.
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view->webKitView())));
    DesktopWebView dev(layer, DesktopWebViewSettings{.dev = true});
    EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(dev.webKitView())));
}

TEST_F(DesktopWebViewTest, ScrollBarsGoWhenDisabled)
{
    // Loads the page afresh each time, makes it larger than the view and measures the bars. The
    // inner size includes a scroll bar and the client size does not, so the differences are the
    // width of the vertical bar and the height of the horizontal one, with "0,0" for none.
    auto bars = [&] {
        loadAndWait(game.base() + "game.html");
        js("document.body.style.width = '5000px'; document.body.style.height = '5000px'; 0");
        return js("[innerWidth - document.documentElement.clientWidth, innerHeight - document.documentElement.clientHeight].join()");
    };
    ASSERT_NE(bars(), "0,0") << "shown at first";
    view->setVerticalScrollBarEnabled(false);
    // Only the first number is compared, as the horizontal bar is still allowed at this point.
    EXPECT_EQ(bars().substr(0, 2), "0,");
    view->setHorizontalScrollBarEnabled(false);
    EXPECT_EQ(bars(), "0,0");
}


} // namespace
} // namespace desktop
