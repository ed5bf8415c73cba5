// Messages per second over the desktop bridge, three ways in one run: the page library through
// navigations, the page library through the fast path, and a bare script message handler on a
// plain WebKitWebView with nothing of ours behind it. Then how soon a page whose process was
// killed is back. Every page is on a trusted loopback
// origin and sends N addresses "vantrel://m?i=<index>" in one burst.
//
// What is timed, on the UI process's steady clock: from the call that hands the page its
// start script (webkit_web_view_evaluate_javascript) to the moment the UI process receives
// the last message (in the messageReceived handler, or in the bare handler's callback). The
// script's trip to the page is inside; "first_ms" says how long that start took.
//
//   vantrel_desktop_bench [--messages=N] [Google Benchmark flags]
//   VANTREL_BENCH_MESSAGES=N   the same as --messages (default 20000)
//   VANTREL_BENCH_TURNS=T      the library's pacing on the navigation path (default: its own)
#include "BareView.hpp"
#include "gamehost/Pages.hpp"
#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"
#include "support/WebProcesses.hpp"
#include "support/WebViewHarness.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int gMessages = 20000;
std::string gTurns; // "" = the library's default pacing

using testsupport::FixedLayer;

// The loopback game host of the benchmark: the page library and two pages, one that loads
// it and one that does not.
void pages(httplib::Server& http)
{
    http.Get("/vantrel-bridge.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(gamehost::bridgeLibrary()), "application/javascript");
    });
    http.Get("/library.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><html><body><script src=\"/vantrel-bridge.js\"></script></body></html>",
                        "text/html");
    });
    http.Get("/bare.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><html><body></body></html>", "text/html");
    });
}

using Server = testsupport::LoopbackHost;

Server* gServer = nullptr;

// What the UI process saw of one burst.
struct Tally {
    int received = 0;
    int disorder = 0; // messages whose index was not the next one expected
    Clock::time_point start;
    Clock::time_point first;
    Clock::time_point last;

    void take(Clock::time_point now)
    {
        if (received++ == 0)
            first = now;
        last = now;
    }
    void take(Clock::time_point now, std::string_view index)
    {
        int i = -1;
        std::from_chars(index.data(), index.data() + index.size(), i);
        if (i != received)
            ++disorder;
        take(now);
    }
};

// Runs the main loop until done, or until nothing has changed for a while (progress() gives
// a number that grows while things happen).
bool pumpUntil(const std::function<bool()>& done, const std::function<long()>& progress = {},
               std::chrono::milliseconds stall = std::chrono::seconds(10))
{
    guint tick = g_timeout_add(5, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    long seen = progress ? progress() : 0;
    auto deadline = Clock::now() + stall;
    bool ok = true;
    while (!done()) {
        if (progress && progress() != seen) {
            seen = progress();
            deadline = Clock::now() + stall;
        }
        if (Clock::now() > deadline) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

using testsupport::ScriptResult;
using testsupport::evaluateScript;

std::string valueOf(WebKitWebView* view, const std::string& script)
{
    ScriptResult result;
    evaluateScript(view, script, &result);
    pumpUntil([&] { return result.done; });
    return result.text;
}

// Sends one burst: starts the clock, hands the page its script and waits for the last message.
// The page's own count of what it sent is read afterwards.
void burst(benchmark::State& state, WebKitWebView* view, const std::string& script, const std::string& sentScript,
           Tally& tally)
{
    ScriptResult started;
    tally.start = Clock::now();
    evaluateScript(view, script, &started);
    bool whole = pumpUntil(
        [&] {
            return tally.received >= gMessages || (started.done && started.text.rfind("error: ", 0) == 0);
        },
        [&] { return long(tally.received); });
    if (started.done && started.text.rfind("error: ", 0) == 0) {
        state.SkipWithError(("the page's script failed: " + started.text).c_str());
        return;
    }
    if (!whole)
        std::fprintf(stderr, "%d of %d arrived, then nothing for 10 s\n", tally.received, gMessages);
    // Anything more would be a duplicate; a moment for it to show before counting.
    pumpUntil([] { return false; }, {}, std::chrono::milliseconds(200));
    std::string sent = valueOf(view, sentScript);
    state.counters["sent"] = std::atof(sent.c_str());
}

struct Figures {
    double rate = 0;
    int lost = 0;
    int disorder = 0;
    int runs = 0;
};
std::map<std::string, Figures> gFigures;

void report(benchmark::State& state, const std::string& path, const Tally& tally)
{
    double seconds = tally.received ? std::chrono::duration<double>(tally.last - tally.start).count() : 0;
    state.SetIterationTime(seconds);
    double rate = seconds > 0 ? tally.received / seconds : 0;
    state.counters["msgs/s"] = rate;
    // A message received twice shows as out of order.
    int lost = std::max(0, gMessages - tally.received);
    int disorder = tally.disorder + std::max(0, tally.received - gMessages);
    state.counters["lost"] = lost;
    state.counters["disorder"] = disorder;
    if (tally.received)
        state.counters["first_ms"] = std::chrono::duration<double, std::milli>(tally.first - tally.start).count();
    Figures& f = gFigures[path];
    f.rate = (f.rate * f.runs + rate) / (f.runs + 1);
    f.lost += lost;
    f.disorder += disorder;
    ++f.runs;
}

// The page library in the app's own web view, counted by its messageReceived handler.
void libraryPath(benchmark::State& state, const std::string& path)
{
    FixedLayer layer;
    sdk::resetWebViewSettings();
    auto view = std::make_unique<desktop::DesktopWebView>(layer, desktop::DesktopWebViewSettings{});
    view->addUrlScheme("vantrel");
    view->setFrame({0, 0, 400, 700});
    view->show(sdk::Fade::No, sdk::Edge::None, 0);
    Tally tally;
    view->messageReceived.subscribe([&tally](sdk::WebView&, const sdk::WebViewMessage& m) {
        auto now = Clock::now();
        auto it = m.args.find("i");
        tally.take(now, it == m.args.end() ? std::string_view() : std::string_view(it->second));
    });
    int finished = 0;
    view->pageFinished.subscribe([&finished](sdk::WebView&, int, const std::string&) { ++finished; });

    std::string options = "path: '" + path + "'" + (gTurns.empty() ? "" : ", turns: " + gTurns);
    std::string script = "Vantrel.configure({" + options + "});"
        "for (var i = 0; i < " + std::to_string(gMessages) + "; ++i) Vantrel.send('vantrel', 'm', {i: i}); 0";
    for (auto _ : state) {
        finished = 0;
        tally = Tally{};
        view->load(gServer->base() + "library.html");
        if (!pumpUntil([&] { return finished > 0; })) {
            state.SkipWithError("the page did not load");
            break;
        }
        burst(state, view->webKitView(), script, "Vantrel.sent()", tally);
        report(state, path, tally);
    }
    view.reset();
}

void BM_LibraryNavigation(benchmark::State& state)
{
    libraryPath(state, "navigation");
}

void BM_LibraryFastPath(benchmark::State& state)
{
    libraryPath(state, "fast");
}

// A plain WebKitWebView with a script message handler of its own: no extension, no origin
// gate, no parsing; the callback only counts.
void BM_BareHandler(benchmark::State& state)
{
    FixedLayer layer;
    Tally tally;
    benchsupport::BareView bare(layer, "bare", [](void* data) { static_cast<Tally*>(data)->take(Clock::now()); }, &tally);

    std::string script = "window.sentCount = 0; for (var i = 0; i < " + std::to_string(gMessages)
        + "; ++i) { window.webkit.messageHandlers.bare.postMessage('vantrel://m?i=' + i); ++window.sentCount; } 0";
    for (auto _ : state) {
        bare.finished = 0;
        tally = Tally{};
        webkit_web_view_load_uri(bare.view(), (gServer->base() + "bare.html").c_str());
        if (!pumpUntil([&] { return bare.finished > 0; })) {
            state.SkipWithError("the page did not load");
            break;
        }
        burst(state, bare.view(), script, "window.sentCount", tally);
        report(state, "bare", tally);
    }
}

// A page whose process is killed comes back: the view loads it again as the app does
// (reloadAfterProcessEnd), in a process WebKit starts afresh. Timed from the kill (SIGKILL,
// as a crash ends it) to the page finished again.
std::vector<double> gBackSeconds;

void BM_PageBackAfterProcessEnd(benchmark::State& state)
{
    FixedLayer layer;
    sdk::resetWebViewSettings();
    auto view = std::make_unique<desktop::DesktopWebView>(layer, desktop::DesktopWebViewSettings{});
    view->setFrame({0, 0, 400, 700});
    view->show(sdk::Fade::No, sdk::Edge::None, 0);
    int finished = 0;
    view->pageFinished.subscribe([&finished](sdk::WebView&, int, const std::string&) { ++finished; });
    view->processEnded.subscribe([](sdk::WebView& ended) { ended.reload(); });
    view->load(gServer->base() + "library.html");
    if (!pumpUntil([&] { return finished > 0; })) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        int before = finished;
        auto killed = Clock::now();
        if (testsupport::killWebProcesses(::getpid()) == 0) {
            state.SkipWithError("no web process found");
            break;
        }
        if (!pumpUntil([&] { return finished > before; })) {
            state.SkipWithError("the page did not come back");
            break;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
        state.SetIterationTime(seconds);
        gBackSeconds.push_back(seconds);
    }
    view.reset();
}

BENCHMARK(BM_LibraryNavigation)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFastPath)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareHandler)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageBackAfterProcessEnd)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The figures against the targets; reported, never enforced.
void printTargets()
{
    if (!gBackSeconds.empty()) {
        double worst = *std::max_element(gBackSeconds.begin(), gBackSeconds.end());
        std::printf("\npage back after its process was killed: worst of %zu %.0f ms   target <= 2000 ms   %s\n",
                    gBackSeconds.size(), worst * 1000, worst <= 2.0 ? "met" : "NOT met");
    }
    if (gFigures.empty())
        return;
    auto figure = [](const char* path) { return gFigures.count(path) ? gFigures[path] : Figures{}; };
    Figures nav = figure("navigation"), fast = figure("fast"), bare = figure("bare");
    int lost = 0, disorder = 0;
    for (const auto& [path, f] : gFigures) {
        lost += f.lost;
        disorder += f.disorder;
    }
    auto met = [](bool ok) { return ok ? "met" : "NOT met"; };
    std::printf("\n%d messages per burst, averages over runs\n", gMessages);
    std::printf("  navigation  %10.0f msgs/s   target >= 6000 msgs/s        %s\n", nav.rate, met(nav.rate >= 6000));
    double share = bare.rate > 0 ? 100 * fast.rate / bare.rate : 0;
    std::printf("  fast path   %10.0f msgs/s   %5.1f %% of bare, target >= 50 %%  %s\n", fast.rate, share,
                met(share >= 50));
    std::printf("  bare        %10.0f msgs/s\n", bare.rate);
    std::printf("  loss        %d lost, %d out of order        target 0         %s\n", lost, disorder,
                met(lost == 0 && disorder == 0));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* n = std::getenv("VANTREL_BENCH_MESSAGES"); n && *n)
        gMessages = std::atoi(n);
    if (const char* t = std::getenv("VANTREL_BENCH_TURNS"); t && *t)
        gTurns = t;
    // Our own flag out of the way of Google Benchmark's.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--messages=", 11) == 0)
            gMessages = std::atoi(argv[i] + 11);
        else
            args.push_back(argv[i]);
    }
    if (gMessages < 1) {
        std::fprintf(stderr, "--messages takes a positive number\n");
        return 2;
    }
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display: run it under scripts/with-xvfb\n");
        return 2;
    }
    {
        Server server(pages);
        gServer = &server;
        sdk::setTrustedOrigins([&server] { return std::vector<std::string>{server.base()}; });
        benchmark::RunSpecifiedBenchmarks();
        sdk::setTrustedOrigins({});
        gServer = nullptr;
    }
    printTargets();
    benchmark::Shutdown();
    return 0;
}
