// The round trip app → page → app, one message at a time, two ways in one run: the page library
// in the app's own web view (its own path on this view) and a bare script message handler on a
// plain WebKitWebView. Timed on the UI process's steady clock, from the call that evaluates the
// page's "ping()" to the page's message arriving; p50_us and p99_us over the trips.
//
//   VANTREL_BENCH_ROUND_TRIPS=N   trips per benchmark (default 2000)
#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "gamehost/Pages.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "sdk/webview/WebViewWiringState.hpp"
#include "support/WebViewHarness.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int trips()
{
    const char* n = std::getenv("VANTREL_BENCH_ROUND_TRIPS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 2000;
}

void pages(httplib::Server& http)
{
    http.Get("/vantrel-bridge.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(gamehost::bridgeLibrary()), "application/javascript");
    });
    http.Get("/library.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><html><body><script src=\"/vantrel-bridge.js\"></script>"
                        "<script>var k = 0; function ping() { Vantrel.send('vantrel', 'm', {i: k++}); }</script>"
                        "</body></html>",
                        "text/html");
    });
    http.Get("/bare.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><html><body><script>var k = 0; function ping() {"
                        " window.webkit.messageHandlers.bare.postMessage('vantrel://m?i=' + k++); }</script>"
                        "</body></html>",
                        "text/html");
    });
}

// The trips of one benchmark: each message sends the next ping until all have come back.
struct Trips {
    std::vector<double> micros;
    Clock::time_point sent;
    int wanted = 0;
    std::function<void()> ping;

    void start()
    {
        sent = Clock::now();
        ping();
    }
    void back()
    {
        auto now = Clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(now - sent).count());
        if (int(micros.size()) < wanted)
            start();
    }
    bool done() const { return int(micros.size()) >= wanted; }
};

bool pump(const std::function<bool()>& done)
{
    auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (!done() && Clock::now() < giveUp)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(50), true);
    return done();
}

void report(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["trips"] = double(micros.size());
    double total = 0;
    for (double m : micros)
        total += m;
    state.SetIterationTime(total / 1e6);
}

// Trusts this host beside whatever the program trusts already, for as long as it lives.
struct TrustedHost {
    testsupport::LoopbackHost host{pages};
    std::function<std::vector<std::string>()> before = sdk::detail::wiring().trustedOrigins;
    TrustedHost()
    {
        sdk::setTrustedOrigins([this] {
            std::vector<std::string> all = before ? before() : std::vector<std::string>{};
            all.push_back(host.base());
            return all;
        });
    }
    ~TrustedHost()
    {
        if (before)
            sdk::setTrustedOrigins(before);
        else
            sdk::setTrustedOrigins(nullptr);
    }
};

void BM_RoundTripLibrary(benchmark::State& state)
{
    TrustedHost trusted;
    testsupport::FixedLayer layer;
    sdk::resetWebViewSettings();
    auto view = std::make_unique<desktop::DesktopWebView>(layer, desktop::DesktopWebViewSettings{});
    view->addUrlScheme("vantrel");
    view->setFrame({0, 0, 400, 700});
    view->show(sdk::Fade::No, sdk::Edge::None, 0);
    Trips trips_;
    trips_.ping = [&view] { view->evaluateJavaScript("ping()"); };
    view->messageReceived.subscribe([&trips_](sdk::WebView&, const sdk::WebViewMessage&) { trips_.back(); });
    int finished = 0;
    view->pageFinished.subscribe([&finished](sdk::WebView&, int, const std::string&) { ++finished; });
    for (auto _ : state) {
        trips_.micros.clear();
        trips_.wanted = trips();
        view->load(trusted.host.base() + "library.html");
        if (!pump([&] { return finished > 0; })) {
            state.SkipWithError("the page did not load");
            break;
        }
        trips_.start();
        if (!pump([&] { return trips_.done(); }))
            state.SkipWithError("a trip never came back");
        report(state, trips_.micros);
    }
    view.reset();
}

void BM_RoundTripBare(benchmark::State& state)
{
    TrustedHost trusted;
    testsupport::FixedLayer layer;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* widget = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    auto* view = WEBKIT_WEB_VIEW(widget);
    layer.addView(widget);
    layer.placeView(widget, {0, 0, 400, 700});
    gtk_widget_show(widget);
    Trips trips_;
    trips_.ping = [view] {
        webkit_web_view_evaluate_javascript(view, "ping()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    g_signal_connect(content, "script-message-received::bare",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                         static_cast<Trips*>(data)->back();
                     }),
                     &trips_);
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    int finished = 0;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             ++*static_cast<int*>(data);
                     }),
                     &finished);
    for (auto _ : state) {
        trips_.micros.clear();
        trips_.wanted = trips();
        webkit_web_view_load_uri(view, (trusted.host.base() + "bare.html").c_str());
        if (!pump([&] { return finished > 0; })) {
            state.SkipWithError("the page did not load");
            break;
        }
        trips_.start();
        if (!pump([&] { return trips_.done(); }))
            state.SkipWithError("a trip never came back");
        report(state, trips_.micros);
    }
    g_signal_handlers_disconnect_by_data(content, &trips_);
    g_signal_handlers_disconnect_by_data(view, &finished);
    webkit_user_content_manager_unregister_script_message_handler(content, "bare");
    layer.removeView(widget);
    g_object_unref(content);
    g_object_unref(context);
}

BENCHMARK(BM_RoundTripLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripBare)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
