// The whole app in the game scene, as vantrel-sim runs it: the host core with the embedded
// game host on 127.0.0.1, the scripted web view and every sandbox acting on its own, the
// control protocol reporting, on a manual clock of 1/60 s frames. A guest is logged in, the
// game page has loaded and every service has been called (store, adverts with preloading and
// the consent flow, push, analytics, attribution, Facebook) before anything is timed.
#include "bench/AllocationCounter.hpp"

#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"
#include "engine/http/Http.hpp"
#include "hosts/common/ControlProtocol.hpp"
#include "hosts/common/HostCore.hpp"
#include "hosts/common/PrettyPrinter.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;

constexpr double kFrame = 1.0 / 60.0;
// Game time after the advert, for it to load again and the services to settle.
constexpr double kSettleSeconds = 5;
// Services whose sandbox must have been called by then, for "every service running".
const std::set<std::string> kServices = {"store", "ads", "consent", "push", "firebase", "appsflyer", "facebook"};

class GameSceneHost {
public:
    GameSceneHost()
        : m_core(options(), m_clock, parts())
        , m_protocol(m_core, kFrame, [this](double realDeadline) { frame(realDeadline); },
                     [this](const host::ControlEvent& event) { take(event); })
    {
        m_protocol.startProcess();
        until("scene", {{"name", "IntroScene"}});
        until("page_finished", {{"status", 200}});
        command({{"do", "page"}, {"url", "applogin://req_login?type=guest&restart=0"}});
        until("scene", {{"name", "InGameScene"}});
        until("page_finished", {{"status", 200}});
        // An advert shown once runs the consent flow (the device is in the GDPR region); the
        // unit is loaded again after it.
        command({{"do", "seconds"}, {"s", 1}});
        command({{"do", "page"}, {"url", "vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=1"}});
        command({{"do", "seconds"}, {"s", kSettleSeconds}});

        std::set<std::string> called;
        for (const json& e : m_setupEvents)
            if (e["ev"] == "sdk")
                called.insert(e["sdk"].get<std::string>());
        for (const std::string& service : kServices)
            if (!called.contains(service))
                throw std::runtime_error("the " + service + " service was never called");
        if (m_core.runtime()->activeSceneName() != "InGameScene")
            throw std::runtime_error("the game scene is not up");
        m_page = gamePage();
        m_setup = false;
        m_setupEvents.clear();
    }

    // One frame as the simulator runs it: it waits for a request that is out, then the
    // clock moves on by a frame and the app steps.
    void frame(double realDeadline)
    {
        while (engine::httpRequestsOut() > 0 && engine::mainQueue().pending() == 0 && host::realNow() < realDeadline)
            engine::mainQueue().waitFor(std::chrono::milliseconds(20));
        m_clock.advance(kFrame);
        m_core.step();
    }
    void frame() { frame(host::realNow() + 10); }

    sdk::ScriptedWebView& page() { return *m_page; }
    engine::Runtime& runtime() { return *m_core.runtime(); }
    // Events the control protocol wrote since the setup.
    std::uint64_t events() const { return m_events; }
    std::uint64_t httpRequests() const { return m_http; }

    // The control protocol stops turning what the app does into events: what is left is the
    // app and the scripted web view alone.
    void stopReporting()
    {
        sdk::setWebViewObserver({});
        sdk::setCallObserver({});
        engine::setHttpObserver({});
    }

private:
    static host::HostOptions options()
    {
        host::HostOptions o;
        host::applyDeviceFact(o.device, "geography=gdpr");
        return o;
    }
    static host::HostParts parts()
    {
        host::HostParts p;
        p.webViews = [] { return std::make_unique<sdk::ScriptedWebView>(); };
        return p;
    }

    // Each event is written as vantrel-sim writes it, to a stream that drops the text.
    void take(const host::ControlEvent& event)
    {
        std::string_view ev = event.name();
        if (m_setup) {
            if ((ev == "timeout" || ev == "error") && m_failure.empty())
                m_failure = "setting up: " + std::string(event.line());
            m_setupEvents.push_back(event.fields());
            return;
        }
        m_writer.write(event);
        ++m_events;
        if (ev == "http")
            ++m_http;
    }

    // Takes text and keeps none of it.
    struct Drop : std::streambuf {
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
        int overflow(int c) override { return traits_type::not_eof(c); }
    };

    void command(const json& c)
    {
        m_protocol.handle(c);
        if (!m_failure.empty())
            throw std::runtime_error(m_failure);
    }
    void until(const std::string& ev, const json& match)
    {
        command({{"do", "until"}, {"ev", ev}, {"match", match}, {"timeout", 15}});
    }

    // The view of the last page that loaded: the game page.
    sdk::ScriptedWebView* gamePage()
    {
        int id = -1;
        for (const json& e : m_setupEvents)
            if (e["ev"] == "page_finished" && e["status"] == 200)
                id = e["id"].get<int>();
        auto* view = dynamic_cast<sdk::ScriptedWebView*>(sdk::findWebView(id));
        if (!view || view->isDestroyed())
            throw std::runtime_error("no live web view shows the game page");
        return view;
    }

    Drop m_drop;
    std::ostream m_dropped{&m_drop};
    host::EventWriter m_writer{m_dropped, false};
    engine::ManualClock m_clock;
    host::HostCore m_core;
    host::ControlProtocol m_protocol;
    sdk::ScriptedWebView* m_page = nullptr;
    bool m_setup = true;
    std::string m_failure;
    std::vector<json> m_setupEvents;
    std::uint64_t m_events = 0;
    std::uint64_t m_http = 0;
};

std::unique_ptr<GameSceneHost> startHost(benchmark::State& state)
{
    // A counter that misses the program's operator new would report no allocations at all.
    std::uint64_t before = bench::allocationCount();
    benchmark::DoNotOptimize(std::make_unique<std::string>(64, 'x').get());
    if (bench::allocationCount() == before) {
        state.SkipWithError("the allocation counter does not count");
        return nullptr;
    }
    try {
        return std::make_unique<GameSceneHost>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// One whole frame of the app in steady state: every scene object, the services' steps, the
// timers, the frame tasks.
void BM_GameSceneFrame(benchmark::State& state)
{
    std::unique_ptr<GameSceneHost> host = startHost(state);
    if (!host)
        return;
    const engine::Time& time = host->runtime().time();
    auto firstFrame = time.frameCount;
    std::uint64_t allocations = bench::allocationCount();
    for (auto _ : state)
        host->frame();
    allocations = bench::allocationCount() - allocations;
    double frames = double(state.iterations());
    if (double(time.frameCount - firstFrame) != frames || host->runtime().activeSceneName() != "InGameScene") {
        state.SkipWithError("the app did not run every frame in the game scene");
        return;
    }
    state.counters["allocs/frame"] = double(allocations) / frames;
    state.counters["events/frame"] = double(host->events()) / frames;
    if (host->httpRequests() > 0)
        state.SkipWithError("a request went out in steady state: the frames waited on it");
}
// A fixed count, so that the app starts once per repetition.
BENCHMARK(BM_GameSceneFrame)->Iterations(3000);

// Commands of the game page that the app answers at once with a script.
struct Command {
    std::string_view url;
    std::string_view expected; // "" = the reply the setup saw for it
};
constexpr Command kCommands[] = {
    {"vantrel://ad_isloaded?id=9c2b4d6f8a0e1357&type=1", "adIsLoadedCallback(1);"}, // preloaded at launch
    {"vantrel://purchase_req_ready", "purchaseAppReady('true');"},
    {"vantrel://ad_preload_state", ""},
    {"vantrel://get_deeplink_value", ""},
    {"applogin://att_status", "appleATTStatus('1');"},
};
constexpr std::size_t kBurst = 1000;
// Game time a burst may take when replies come on a frame.
constexpr int kMaxBurstFrames = 600;

// A burst of page messages end to end: the page navigates to each, the view checks the
// scheme and the origin, parses, the app dispatches and replies, and the reply script is in
// the view. Timed from the first navigation to the last reply.
void BM_GamePageMessageBurst(benchmark::State& state)
{
    std::unique_ptr<GameSceneHost> host = startHost(state);
    if (!host)
        return;
    bool reported = state.range(0) != 0;
    if (!reported)
        host->stopReporting();
    sdk::ScriptedWebView& view = host->page();

    // Each command once, untimed: the replies whose text depends on the app's state.
    std::vector<std::string> replies;
    view.clearRecords();
    for (const Command& c : kCommands) {
        view.navigate(std::string(c.url));
        if (view.scripts().size() != replies.size() + 1) {
            state.SkipWithError(("no single reply to " + std::string(c.url)).c_str());
            return;
        }
        const std::string& reply = view.scripts().back();
        if (!c.expected.empty() && reply != c.expected) {
            state.SkipWithError(("unexpected reply " + reply + " to " + std::string(c.url)).c_str());
            return;
        }
        replies.push_back(reply);
    }
    std::vector<std::string> urls;
    std::vector<const std::string*> expected;
    for (std::size_t i = 0; i < kBurst; ++i) {
        std::size_t c = i % std::size(kCommands);
        urls.emplace_back(kCommands[c].url);
        expected.push_back(&replies[c]);
    }

    std::size_t wrong = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.clearRecords();
        std::uint64_t before = bench::allocationCount();
        state.ResumeTiming();
        for (const std::string& url : urls)
            view.navigate(url);
        for (int f = 0; view.scripts().size() < kBurst && f < kMaxBurstFrames; ++f)
            host->frame();
        state.PauseTiming();
        allocations += bench::allocationCount() - before;
        const auto& scripts = view.scripts();
        if (scripts.size() != kBurst)
            wrong += kBurst;
        else
            for (std::size_t i = 0; i < kBurst; ++i)
                wrong += scripts[i] != *expected[i];
        state.ResumeTiming();
    }
    double messages = double(state.iterations()) * kBurst;
    state.counters["msgs/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    state.counters["allocs/msg"] = double(allocations) / messages;
    state.SetLabel(reported ? "reported as events" : "app alone");
    if (wrong > 0)
        state.SkipWithError((std::to_string(wrong) + " of the replies did not arrive as expected").c_str());
}
// Wall time, so that msgs/s counts a wait for a frame too.
BENCHMARK(BM_GamePageMessageBurst)->ArgName("reported")->Arg(1)->Arg(0)->Iterations(20)->UseRealTime();

} // namespace
