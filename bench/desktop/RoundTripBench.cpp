// The round trip app → page → app, one message at a time, two ways in one run: the page library
// in the app's own web view (its own path on this view) and a bare script message handler on a
// plain WebKitWebView. Timed on the UI process's steady clock, from the call that evaluates the
// page's "ping()" to the page's message arriving; p50_us and p99_us over the trips. Then the
// same with a 1 MB argument each way on the library's fast path: the UI process calls the
// page's echo() with it, as the app answers with its reply scripts, and the page sends it back.
//
//   VANTREL_BENCH_ROUND_TRIPS=N      trips per benchmark (default 2000)
//   VANTREL_BENCH_MEGABYTE_TRIPS=N   trips with 1 MB arguments (default 20)
#include "BareView.hpp"
#include "Targets.hpp"
#include "gamehost/Pages.hpp"
#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "sdk/webview/WebViewWiringState.hpp"
#include "support/WebViewHarness.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int countFrom(const char* variable, int otherwise)
{
    const char* n = std::getenv(variable);
    return n && std::atoi(n) > 0 ? std::atoi(n) : otherwise;
}

int trips()
{
    return countFrom("VANTREL_BENCH_ROUND_TRIPS", 2000);
}

constexpr std::size_t kMegabyte = 1 << 20;

// 1 MB of letters and digits, which an address carries as they are, in no pattern a
// shortcut could take.
const std::string& megabyte()
{
    static const std::string text = [] {
        static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string t(kMegabyte, ' ');
        std::uint32_t x = 2463534242u;
        for (char& c : t) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = kChars[x % (sizeof kChars - 1)];
        }
        return t;
    }();
    return text;
}

void pages(httplib::Server& http)
{
    http.Get("/vantrel-bridge.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(gamehost::bridgeLibrary()), "application/javascript");
    });
    http.Get("/library.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><html><body><script src=\"/vantrel-bridge.js\"></script>"
                        "<script>var k = 0; function ping() { Vantrel.send('vantrel', 'm', {i: k++}); }"
                        " function echo(data) { Vantrel.send('vantrel', 'm', {i: k++, data: data}); }</script>"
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

struct Quantiles {
    double p50 = 0;
    double p99 = 0;
    double worst = 0;
};

Quantiles report(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty())
        return {};
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["trips"] = double(micros.size());
    double total = 0;
    for (double m : micros)
        total += m;
    state.SetIterationTime(total / 1e6);
    return {at(0.5), at(0.99), micros.back()};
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

// Each iteration loads the page (load, then finished() > 0) and runs the trips on it; each
// run's figures go to onRun.
void runTrips(benchmark::State& state, Trips& trips_, const std::function<void()>& load,
              const std::function<int()>& finished, int wanted = trips(),
              const std::function<void(const Quantiles&)>& onRun = {})
{
    for (auto _ : state) {
        trips_.micros.clear();
        trips_.wanted = wanted;
        int before = finished();
        load();
        if (!pump([&] { return finished() > before; })) {
            state.SkipWithError("the page did not load");
            break;
        }
        trips_.start();
        if (!pump([&] { return trips_.done(); }))
            state.SkipWithError("a trip never came back");
        Quantiles q = report(state, trips_.micros);
        if (onRun && trips_.done())
            onRun(q);
    }
}

// The app's own web view on the bridge's scheme, counting its pages finished.
struct LibraryView {
    std::unique_ptr<desktop::DesktopWebView> view;
    int finished = 0;

    explicit LibraryView(testsupport::FixedLayer& layer)
    {
        sdk::resetWebViewSettings();
        view = std::make_unique<desktop::DesktopWebView>(layer, desktop::DesktopWebViewSettings{});
        view->addUrlScheme("vantrel");
        view->setFrame({0, 0, 400, 700});
        view->show(sdk::Fade::No, sdk::Edge::None, 0);
        view->pageFinished.subscribe([this](sdk::WebView&, int, const std::string&) { ++finished; });
    }
};

void BM_RoundTripLibrary(benchmark::State& state)
{
    TrustedHost trusted;
    testsupport::FixedLayer layer;
    LibraryView library(layer);
    auto& view = library.view;
    Trips trips_;
    trips_.ping = [&view] { view->evaluateJavaScript("ping()"); };
    view->messageReceived.subscribe([&trips_](sdk::WebView&, const sdk::WebViewMessage&) { trips_.back(); });
    runTrips(
        state, trips_, [&] { view->load(trusted.host.base() + "library.html"); }, [&] { return library.finished; }, trips(),
        [](const Quantiles& q) {
            benchsupport::addTargetLine("round trip, page library: p50 %.0f us, p99 %.0f us   target p99 <= 1000 us   %s",
                                        q.p50, q.p99, benchsupport::met(q.p99 <= 1000));
        });
    view.reset();
}

// A 1 MB argument to the page and back on the fast path; every one that comes back is
// compared with what went.
void BM_RoundTripMegabyte(benchmark::State& state)
{
    TrustedHost trusted;
    testsupport::FixedLayer layer;
    LibraryView library(layer);
    auto& view = library.view;
    const std::string& data = megabyte();
    std::string script = "Vantrel.configure({path: 'fast'}); echo('" + data + "')";
    int wrong = 0;
    Trips trips_;
    trips_.ping = [&] { view->evaluateJavaScript(script); };
    view->messageReceived.subscribe([&](sdk::WebView&, const sdk::WebViewMessage& m) {
        auto it = m.args.find("data");
        if (it == m.args.end() || it->second != data)
            ++wrong;
        trips_.back();
    });
    runTrips(
        state, trips_, [&] { view->load(trusted.host.base() + "library.html"); }, [&] { return library.finished; },
        countFrom("VANTREL_BENCH_MEGABYTE_TRIPS", 20), [&](const Quantiles& q) {
            benchsupport::addTargetLine(
                "1 MB round trip, fast path: median %.1f ms (worst %.1f), %d of %zu wrong   target <= 50 ms   %s",
                q.p50 / 1000, q.worst / 1000, wrong, trips_.micros.size(), benchsupport::met(q.p50 <= 50000 && !wrong));
        });
    state.counters["wrong"] = wrong;
    if (wrong)
        state.SkipWithError("an argument came back changed");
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
BENCHMARK(BM_RoundTripMegabyte)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
