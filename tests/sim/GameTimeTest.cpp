/*
 * Checks that the app's run is ruled by the simulator's frame count and not by the speed of real
 * servers. A request completes a set number of frames after it starts, requests due together
 * complete in starting order, and a whole launch leaves the same trace with a quick or a slow
 * host. To prove this, local servers hold answers back on their own threads, by a gate or by
 * permits the simulator's waiting frame gives out. Those servers must let go of their blocked
 * handlers before they stop.
 */
#include "SimFixture.hpp"

#include "app/common/data/Codecs.hpp"
#include "engine/Runtime.hpp"
#include "engine/http/Http.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "gamehost/DemoStaticData.hpp"
#include "gamehost/GameHost.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>

namespace simtest {
namespace {

using namespace std::chrono_literals;

struct GameTime : SimFixture {
    // The frame the simulator is at now; it needs a booted simulator.
    long frame() { return long(m_sim->runtime()->time().frameCount); }
    // Takes the frame of the last event, so the list must not be empty and has to end with the
    // awaited event, as the result of until() does.
    static long doneFrame(const std::vector<json>& out) { return out.back()["frame"].get<long>(); }
};

// The push SDK starts on the splash's first frame and hears then of the notification that
// opened the app; the static data, still on its way, finds its title among the local pushes.
TEST_F(GameTime, ANotificationThatOpenedTheAppReachesTheGamePageAsTheLocalPushLink)
{
    struct Case {
        const char* title;
        std::string launchUrl; // as the game page's address carries it
    };
    const std::vector<Case> cases = {
        {"Your daily bonus is ready",
         vantrel::codecs::encodeBase64("com.orbenda.vantrel://vantrel?linktype=localpush&link=Your daily bonus is ready")},
        {"No such push", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Both cases run in one test, and the order check below reads all recorded events, so
        // those of the previous launch have to go.
        m_events.clear();
        boot();
        run({{"do", "sdk"}, {"sdk", "push"}, {"event", "opened"}, {"title", c.title}});
        reachGamePageAsGuest();

        // Comparing the whole list checks the order and also that each of the two happened just
        // once.
        std::vector<std::string> order;
        for (const json& e : events()) {
            if (e["ev"] == "sdk" && e["call"] == "addNotificationOpenedHandler")
                order.push_back("push handler");
            if (e["ev"] == "http_done" && e["url"] == m_sim->gameHostUrl() + "/static.json")
                order.push_back("static data");
        }
        EXPECT_EQ(order, (std::vector<std::string>{"push handler", "static data"}));
        std::string url = lastOf("page_finished")["url"];
        // With "&" on both sides, the unknown title's empty link matches only an empty launchurl.
        EXPECT_NE(url.find("&launchurl=" + c.launchUrl + "&"), std::string::npos) << url;
        json env = report("state")["environment"];
        EXPECT_EQ(env["launch_title"], "") << "taken by the static data";
        m_sim.reset();
    }
}

TEST_F(GameTime, ARequestCompletesItsLatencyInFramesAfterItStarts)
{
    struct Case {
        const char* name;
        // Pairs of address prefix and frames; the empty address sets the default.
        std::vector<std::pair<std::string, std::int64_t>> options;
        json command; // run before the request, when not null
        std::int64_t frames;
    };
    // The request is for version.txt. Under "the longest prefix" both entries match it and 9 wins
    // over 5; under "by command" the command's full address wins over the host's 5 in the same
    // way. The "/static" prefix does not match, which leaves the default.
    const std::vector<Case> cases = {
        {"the default", {}, nullptr, sim::Latencies::kDefault},
        {"another default", {{"", 7}}, nullptr, 7},
        {"by address", {{"${GAME_HOST}/version", 12}}, nullptr, 12},
        {"another address", {{"${GAME_HOST}/static", 12}}, nullptr, sim::Latencies::kDefault},
        {"the longest prefix", {{"${GAME_HOST}/version", 9}, {"${GAME_HOST}", 5}}, nullptr, 9},
        {"by command", {{"${GAME_HOST}", 5}}, {{"do", "latency"}, {"address", "${GAME_HOST}/version.txt"}, {"frames", 20}}, 20},
        {"default by command", {}, {{"do", "latency"}, {"frames", 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.latencies = c.options;
        boot(o);
        until("scene", {{"name", "IntroScene"}});
        if (!c.command.is_null())
            run(c.command);
        std::string url = m_sim->gameHostUrl() + "/version.txt";
        // No frame runs between this reading and the request, so it is the request's starting
        // frame: started at 100 with a latency of 12, it must complete in frame 112.
        long started = frame();
        auto request = engine::httpGet(url);
        auto out = until("http_done", {{"url", url}});
        EXPECT_EQ(doneFrame(out), started + c.frames);
        EXPECT_TRUE(request->isDone());
        m_sim.reset();
    }
}

TEST_F(GameTime, TheLatencyCommandRefusesWhatIsNoLatency)
{
    boot();
    // Missing, zero, fractional and wrongly typed values are each refused with one error. The last
    // case has valid frames, so that the address alone is at fault.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"do", "latency"}}, "\"frames\" is missing"},
        {{{"do", "latency"}, {"frames", 0}}, "\"frames\" must be a whole number of frames from 1 to 2147483647"},
        {{{"do", "latency"}, {"frames", 2.5}}, "\"frames\" must be a whole number of frames from 1 to 2147483647"},
        {{{"do", "latency"}, {"frames", 2}, {"address", 3}}, "\"address\" must be a text"},
    };
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command.dump());
        auto errors = only(run(command), "error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["message"], message);
    }
}

// Answers "/first" only once "/second" has been answered, so the later request comes first.
struct CrossedServer {
    CrossedServer()
    {
        // Blocks its server thread until the gate opens, so "/second" has to be served on another
        // one.
        server.http().Get("/first", [this](const httplib::Request&, httplib::Response& res) {
            secondWritten.wait();
            res.set_content("1", "text/plain");
        });
        server.http().Get("/second", [](const httplib::Request&, httplib::Response& res) { res.set_content("2", "text/plain"); });
        // The logger is called after a response has been written, whereas opening the gate in the
        // handler could still let "/first" overtake.
        server.http().set_logger([this](const httplib::Request& req, const httplib::Response&) {
            if (req.path == "/second")
                secondWritten.open();
        });
        server.start();
    }
    ~CrossedServer()
    {
        // Frees a "/first" handler that is still waiting, since stopping the server would
        // otherwise wait for it.
        secondWritten.open();
        server.stop();
    }
    // Declared before the server and so destroyed after it, because the handlers use it.
    engine::test::Gate secondWritten;
    engine::test::LoopbackServer server;
};

// Both requests start in one frame with the same latency, while the answers arrive in reverse. The
// callbacks must still run as 1, 2, and by the time the second is done the first has to be done
// too.
TEST_F(GameTime, RequestsDueInTheSameFrameCompleteInTheOrderTheyStarted)
{
    CrossedServer crossed;
    boot();
    until("scene", {{"name", "IntroScene"}});
    std::vector<std::string> completed;
    long started = frame();
    auto first = engine::httpGet(crossed.server.url("/first"), [&](const engine::HttpResponse& r) { completed.push_back(r.body); });
    auto second = engine::httpGet(crossed.server.url("/second"), [&](const engine::HttpResponse& r) { completed.push_back(r.body); });
    auto out = until("http_done", {{"url", crossed.server.url("/second")}});
    EXPECT_EQ(completed, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(doneFrame(out), started + sim::Latencies::kDefault) << "both in their due frame";
}

TEST_F(GameTime, AWaitEndsAtItsTimeOutWhileARequestIsOut)
{
    // This host never answers, so the static data stays out and IntroScene cannot be reached; only
    // the time-out can end the wait.
    engine::test::StalledServer stalled;
    sim::Options o;
    o.gameHost = stalled.url("");
    boot(o);
    auto out = run({{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 0.2}});
    EXPECT_EQ(only(out, "timeout").size(), 1u);
    EXPECT_EQ(out.back()["ev"], "done");
    EXPECT_EQ(engine::httpRequestsOut(), 1u) << "the wait ended on its time-out, not on the answer";
}

// The game host behind a relay on 127.0.0.1 that passes each GET on: at once, or only once a
// frame of the simulator waits for that very answer, the slowest a network can be.
class RelayHost {
public:
    explicit RelayHost(bool slow)
        : m_slow(slow)
    {
        // The pattern takes every path. In slow mode the handler blocks until release() names its
        // target, and answers 503 if no permit comes; a host that cannot be reached gives 502.
        m_relay.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            if (m_slow && !awaited(req.target)) {
                res.status = 503;
                return;
            }
            httplib::Client client("127.0.0.1", m_hostPort);
            auto answer = client.Get(req.target.c_str());
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
        });
        // The relay starts first because its address is written into the static data the host is
        // built with, which leads the app's later requests back through the relay. The host's port
        // is known only after its own start.
        m_relay.start();
        gamehost::GameHostOptions options;
        options.staticJson = gamehost::demoStaticData({base(), base() + "/review", std::nullopt}).dump();
        m_host = std::make_unique<gamehost::GameHost>(options);
        m_host->start();
        m_hostPort = std::stoi(m_host->baseUrl().substr(m_host->baseUrl().rfind(':') + 1));
    }
    ~RelayHost()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock and then announced, so that waiting handlers give up at once. The
            // relay stops before the host because its handlers call the host.
            m_stopping = true;
        }
        m_cv.notify_all();
        m_relay.stop();
        m_host->stop();
    }

    std::string base() const { return m_relay.url(""); }

    // The simulator's frame waits for url.
    void release(const std::string& url)
    {
        // As the request line has it: "http://host?query" asks for "/?query".
        std::string target = url.substr(base().size());
        // Only the length of base() was cut off, so url has to begin with it.
        if (!target.starts_with("/"))
            target.insert(0, "/");
        {
            std::lock_guard lock(m_mutex);
            // Permits are counted, so one given before its request arrives is kept, and an address
            // asked for twice needs two.
            ++m_permits[target];
        }
        m_cv.notify_all();
    }

private:
    // Waits on the relay's thread for a permit for exactly this target, query included, and uses
    // it up. False means the relay is stopping or the time ran out.
    bool awaited(const std::string& target)
    {
        std::unique_lock lock(m_mutex);
        // The bound only keeps a broken test from hanging.
        bool given = m_cv.wait_for(lock, 30s, [&] { return m_stopping || m_permits[target] > 0; });
        if (!given || m_stopping)
            return false;
        --m_permits[target];
        return true;
    }

    bool m_slow;
    engine::test::LoopbackServer m_relay;
    std::unique_ptr<gamehost::GameHost> m_host;
    int m_hostPort = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Keyed by request target; guarded by m_mutex, as is m_stopping.
    std::map<std::string, int> m_permits;
    bool m_stopping = false;
};

TEST_F(GameTime, TheTraceIsTheSameWhateverTheServersSpeed)
{
    auto traceWith = [this](bool slow, std::vector<std::string>& awaitedUrls) {
        RelayHost relay(slow);
        std::vector<std::string> trace;
        // Set before the boot so that its events are traced too; as there may be no simulator yet,
        // those count as frame 0.
        onEvent = [&](const json& e) {
            long at = m_sim ? frame() : 0;
            std::string text = e.dump();
            // Each relay has its own address, which would make the traces differ. The search can
            // restart from the front because "HOST" does not contain the address.
            for (std::size_t at = text.find(relay.base()); at != std::string::npos; at = text.find(relay.base()))
                text.replace(at, relay.base().size(), "HOST");
            // The ids a fresh data folder draws.
            static const std::regex ids("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9]{10,}");
            trace.push_back(std::to_string(at) + " " + std::regex_replace(text, ids, "ID"));
        };
        sim::Options o;
        o.gameHost = relay.base();
        boot(o);
        // Called with the address a frame is waiting for. Without the release, the slow relay
        // would hold that answer until its 30 seconds ran out.
        m_sim->onAwait = [&](const std::string& url) {
            awaitedUrls.push_back(url);
            relay.release(url);
        };
        run({{"do", "sdk"}, {"sdk", "push"}, {"event", "opened"}, {"title", "We miss you"}});
        reachGamePageAsGuest();
        run({{"do", "seconds"}, {"s", 1}});
        // The simulator goes while the relay and the trace still exist, and the hook is cleared
        // next because it refers to both.
        m_sim.reset();
        onEvent = nullptr;
        return trace;
    };
    std::vector<std::string> fastAwaited, slowAwaited;
    std::vector<std::string> fast = traceWith(false, fastAwaited);
    std::vector<std::string> slow = traceWith(true, slowAwaited);
    // Every entry starts with its frame number, so an event that merely moved to another frame
    // fails this as well.
    EXPECT_EQ(fast, slow);
    // Every answer of the slow run came only once its frame waited for it.
    EXPECT_GE(slowAwaited.size(), 3u) << "the static data, the login page and the game page at least";
    ASSERT_FALSE(slow.empty());
}

} // namespace
} // namespace simtest
