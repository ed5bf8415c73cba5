// Messages per second over the desktop bridge, three ways in one run: the page library through
// navigations, the page library through the fast path, and a bare script message handler on a
// plain WebKitWebView with nothing of ours behind it. Then how soon a page whose process was
// killed is back. Every page is on a trusted loopback
// origin and sends N addresses "vantrel://m?i=<index>" in one burst; the page library's two
// paths also send a long burst of a million, to show that none is lost or out of order.
//
// What is timed, on the UI process's steady clock: from the call that hands the page its
// start script (webkit_web_view_evaluate_javascript) to the moment the UI process receives
// the last message (in the messageReceived handler, or in the bare handler's callback). The
// script's trip to the page is inside; "first_ms" says how long that start took.
//
//   vantrel_desktop_bench [--messages=N] [--long=N] [Google Benchmark flags]
//   VANTREL_BENCH_MESSAGES=N   the same as --messages (default 20000)
//   VANTREL_BENCH_LONG=N       the same as --long: the long burst (default 1000000; 0: none)
//   VANTREL_BENCH_SECONDS=S    the most a burst may take before it is cut off (default 600)
//   VANTREL_BENCH_TURNS=T      the library's pacing on the navigation path (default: its own)
#include "BareView.hpp"
#include "Targets.hpp"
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
int gLong = 1000000;
int gSeconds = 600;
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
// Whatever happens, it gives up after gSeconds.
bool pumpUntil(const std::function<bool()>& done, const std::function<long()>& progress = {},
               std::chrono::milliseconds stall = std::chrono::seconds(10))
{
    guint tick = g_timeout_add(5, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    long seen = progress ? progress() : 0;
    auto giveUp = Clock::now() + std::chrono::seconds(gSeconds);
    auto deadline = Clock::now() + stall;
    bool ok = true;
    while (!done()) {
        if (progress && progress() != seen) {
            seen = progress();
            deadline = std::min(giveUp, Clock::now() + stall);
        }
        if (Clock::now() > deadline || Clock::now() > giveUp) {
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
void burst(benchmark::State& state, WebKitWebView* view, int count, const std::string& script,
           const std::string& sentScript, Tally& tally)
{
    ScriptResult started;
    tally.start = Clock::now();
    evaluateScript(view, script, &started);
    bool whole = pumpUntil(
        [&] {
            return tally.received >= count || (started.done && started.text.rfind("error: ", 0) == 0);
        },
        [&] { return long(tally.received); });
    if (started.done && started.text.rfind("error: ", 0) == 0) {
        state.SkipWithError(("the page's script failed: " + started.text).c_str());
        return;
    }
    if (!whole)
        std::fprintf(stderr, "%d of %d arrived: nothing for 10 s, or over %d s in all\n", tally.received, count,
                     gSeconds);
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
// By path, and by "path/N" for the long bursts.
std::map<std::string, Figures> gFigures;

std::string figureKey(const std::string& path, int count)
{
    return count == gMessages ? path : path + "/" + std::to_string(count);
}

void report(benchmark::State& state, const std::string& path, int count, const Tally& tally)
{
    double seconds = tally.received ? std::chrono::duration<double>(tally.last - tally.start).count() : 0;
    state.SetIterationTime(seconds);
    double rate = seconds > 0 ? tally.received / seconds : 0;
    state.counters["msgs/s"] = rate;
    // A message received twice shows as out of order.
    int lost = std::max(0, count - tally.received);
    int disorder = tally.disorder + std::max(0, tally.received - count);
    state.counters["lost"] = lost;
    state.counters["disorder"] = disorder;
    if (tally.received)
        state.counters["first_ms"] = std::chrono::duration<double, std::milli>(tally.first - tally.start).count();
    Figures& f = gFigures[figureKey(path, count)];
    f.rate = (f.rate * f.runs + rate) / (f.runs + 1);
    f.lost += lost;
    f.disorder += disorder;
    ++f.runs;
}

// The page library in the app's own web view, counted by its messageReceived handler, N =
// state.range(0) messages a burst.
void libraryPath(benchmark::State& state, const std::string& path)
{
    int count = int(state.range(0));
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
        "for (var i = 0; i < " + std::to_string(count) + "; ++i) Vantrel.send('vantrel', 'm', {i: i}); 0";
    for (auto _ : state) {
        finished = 0;
        tally = Tally{};
        view->load(gServer->base() + "library.html");
        if (!pumpUntil([&] { return finished > 0; })) {
            state.SkipWithError("the page did not load");
            break;
        }
        burst(state, view->webKitView(), count, script, "Vantrel.sent()", tally);
        report(state, path, count, tally);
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
        burst(state, bare.view(), gMessages, script, "window.sentCount", tally);
        report(state, "bare", gMessages, tally);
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

// Registered once the counts are read: the bursts, the bare handler beside them, then the long
// bursts.
void registerBenchmarks()
{
    auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    once(benchmark::RegisterBenchmark("BM_LibraryNavigation", BM_LibraryNavigation)->Arg(gMessages));
    once(benchmark::RegisterBenchmark("BM_LibraryFastPath", BM_LibraryFastPath)->Arg(gMessages));
    once(benchmark::RegisterBenchmark("BM_BareHandler", BM_BareHandler));
    if (gLong > 0) {
        once(benchmark::RegisterBenchmark("BM_LibraryNavigation", BM_LibraryNavigation)->Arg(gLong));
        once(benchmark::RegisterBenchmark("BM_LibraryFastPath", BM_LibraryFastPath)->Arg(gLong));
    }
    benchmark::RegisterBenchmark("BM_PageBackAfterProcessEnd", BM_PageBackAfterProcessEnd)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The figures against the targets; reported, never enforced.
void printTargets()
{
    using benchsupport::met;
    if (!gBackSeconds.empty()) {
        double worst = *std::max_element(gBackSeconds.begin(), gBackSeconds.end());
        std::printf("\npage back after its process was killed: worst of %zu %.0f ms   target <= 2000 ms   %s\n",
                    gBackSeconds.size(), worst * 1000, met(worst <= 2.0));
    }
    if (!gFigures.empty()) {
        auto figure = [](const std::string& key) { return gFigures.count(key) ? gFigures[key] : Figures{}; };
        Figures nav = figure("navigation"), fast = figure("fast"), bare = figure("bare");
        int lost = 0, disorder = 0;
        for (const auto& [key, f] : gFigures) {
            if (key.find('/') == std::string::npos) {
                lost += f.lost;
                disorder += f.disorder;
            }
        }
        std::printf("\n%d messages per burst, averages over runs\n", gMessages);
        std::printf("  navigation  %10.0f msgs/s   target >= 6000 msgs/s        %s\n", nav.rate, met(nav.rate >= 6000));
        double ratio = bare.rate > 0 ? nav.rate / bare.rate : 0;
        std::printf("  navigation  %10.2f x bare    target >= 0.6 x              %s\n", ratio, met(ratio >= 0.6));
        double share = bare.rate > 0 ? 100 * fast.rate / bare.rate : 0;
        std::printf("  fast path   %10.0f msgs/s   %5.1f %% of bare, target >= 50 %%  %s\n", fast.rate, share,
                    met(share >= 50));
        std::printf("  bare        %10.0f msgs/s\n", bare.rate);
        std::printf("  loss        %d lost, %d out of order        target 0         %s\n", lost, disorder,
                    met(lost == 0 && disorder == 0));
        for (const char* path : {"navigation", "fast"}) {
            std::string key = figureKey(path, gLong);
            if (gLong <= 0 || key == path || !gFigures.count(key))
                continue;
            const Figures& f = gFigures[key];
            std::printf("  %-10s  %d messages: %d lost, %d out of order, %.0f msgs/s   target 0   %s\n", path, gLong,
                        f.lost, f.disorder, f.rate, met(f.lost == 0 && f.disorder == 0));
        }
    }
    if (!benchsupport::targetLines().empty())
        std::printf("\n");
    for (const std::string& line : benchsupport::targetLines())
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* n = std::getenv("VANTREL_BENCH_MESSAGES"); n && *n)
        gMessages = std::atoi(n);
    if (const char* n = std::getenv("VANTREL_BENCH_LONG"); n && *n)
        gLong = std::atoi(n);
    if (const char* n = std::getenv("VANTREL_BENCH_SECONDS"); n && *n)
        gSeconds = std::atoi(n);
    if (const char* t = std::getenv("VANTREL_BENCH_TURNS"); t && *t)
        gTurns = t;
    // Our own flag out of the way of Google Benchmark's.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--messages=", 11) == 0)
            gMessages = std::atoi(argv[i] + 11);
        else if (std::strncmp(argv[i], "--long=", 7) == 0)
            gLong = std::atoi(argv[i] + 7);
        else
            args.push_back(argv[i]);
    }
    if (gMessages < 1 || gLong < 0 || gSeconds < 1) {
        std::fprintf(stderr, "--messages and VANTREL_BENCH_SECONDS take a positive number, --long one of 0 or more\n");
        return 2;
    }
    registerBenchmarks();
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
