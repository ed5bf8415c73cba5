// The round trip app → page → app, one message at a time, two ways in one run: the page library
// in the app's own web view (its own path on this view) and a bare script message handler on a
// plain WebKitWebView. Timed on the UI process's steady clock, from the call that evaluates the
// page's "ping()" to the page's message arriving; p50_us and p99_us over the trips.
//
//   VANTREL_BENCH_ROUND_TRIPS=N   trips per benchmark (default 2000)
#include "BareView.hpp"
#include "gamehost/Pages.hpp"
#include "hosts/desktop/webview/DesktopWebView.hpp"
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

// Each iteration loads the page (load, then finished() > 0) and runs the trips on it.
void runTrips(benchmark::State& state, Trips& trips_, const std::function<void()>& load,
              const std::function<int()>& finished)
{
    for (auto _ : state) {
        trips_.micros.clear();
        trips_.wanted = trips();
        int before = finished();
        load();
        if (!pump([&] { return finished() > before; })) {
            state.SkipWithError("the page did not load");
            break;
        }
        trips_.start();
        if (!pump([&] { return trips_.done(); }))
            state.SkipWithError("a trip never came back");
        report(state, trips_.micros);
    }
}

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
    runTrips(state, trips_, [&] { view->load(trusted.host.base() + "library.html"); }, [&] { return finished; });
    view.reset();
}

void BM_RoundTripBare(benchmark::State& state)
{
    TrustedHost trusted;
    testsupport::FixedLayer layer;
    Trips trips_;
    benchsupport::BareView bare(layer, "bare", [](void* data) { static_cast<Trips*>(data)->back(); }, &trips_);
    trips_.ping = [&bare] {
        webkit_web_view_evaluate_javascript(bare.view(), "ping()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    runTrips(state, trips_,
             [&] { webkit_web_view_load_uri(bare.view(), (trusted.host.base() + "bare.html").c_str()); },
             [&] { return bare.finished; });
}

BENCHMARK(BM_RoundTripLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripBare)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
