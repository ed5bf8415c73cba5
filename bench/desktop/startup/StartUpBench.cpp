// The desktop app's start-up, timed from outside: `vantrel --control --auto` is started as a
// child on an X server of its own (scripts/with-xvfb) for a player who has logged in before,
// so the splash hands over straight to the game page. Each run is timed on the steady clock,
// which is the machine's monotonic clock in every process:
//
//   first frame   exec -> the first damage of the screen after exec (the X server's Damage
//                 extension on the root window: the window's first drawn frame)
//   page asked    exec -> the `webview` `load` event of the game page, less the splash's
//                 timed sequence (0.5 + 3 + 1.2 s): what the app adds to it
//   page load     that event -> the game page's `page_finished`
//
// and the same page loaded by the anchor, vantrel-anchor (a bare GTK window with one WebKit view
// and nothing of ours): exec -> load-finished and load_uri -> finished.
//
//   vantrel_startup_bench [--runs=N] [--trace]
//   VANTREL_BENCH_RUNS=N   the same as --runs (default 5)
#include <nlohmann/json.hpp>


#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double kSplashSeconds = 0.5 + 3.0 + 1.2;
// The terms accepted, then a guest: the next start signs the guest in without the login page.
constexpr const char* kPolicyConfirm = "applogin://policy_confirm";
constexpr const char* kGuestLogin = "applogin://req_login?type=guest&restart=0";

double secondsOf(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double now()
{
    return secondsOf(Clock::now());
}

// A child with its standard input and output on pipes.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        started = now();
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + args[0]);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child()
    {
        if (m_in >= 0)
            close(m_in);
        if (m_pid > 0) {
            if (!waitFor(20))
                kill(m_pid, SIGKILL), waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }

    void send(const json& command)
    {
        std::string line = command.dump() + "\n";
        if (::write(m_in, line.data(), line.size()) != ssize_t(line.size()))
            throw std::runtime_error("the child does not read its input");
    }
    // The next line, with the time it was read; nothing at the end or after the deadline.
    // onIdle runs whenever fd other is readable.
    std::optional<std::pair<std::string, double>> line(double deadline, int other = -1,
                                                       const std::function<void()>& onOther = {})
    {
        for (;;) {
            if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string text = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return std::make_pair(text, m_readAt);
            }
            double left = deadline - now();
            if (left <= 0)
                return std::nullopt;
            pollfd fds[2] = {{m_out, POLLIN, 0}, {other, POLLIN, 0}};
            if (other >= 0 && onOther)
                onOther(); // what is already queued on it
            if (poll(fds, other >= 0 ? 2 : 1, int(std::min(left, 1.0) * 1000) + 1) <= 0)
                continue;
            if (other >= 0 && (fds[1].revents & POLLIN) && onOther)
                onOther();
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char chunk[65536];
                ssize_t n = ::read(m_out, chunk, sizeof chunk);
                if (n <= 0)
                    return std::nullopt;
                m_readAt = now();
                m_buffer.append(chunk, std::size_t(n));
            }
        }
    }
    bool waitFor(double seconds)
    {
        double deadline = now() + seconds;
        while (now() < deadline) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            usleep(20000);
        }
        return false;
    }
    void terminate()
    {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
    }
    void closeInput()
    {
        close(m_in);
        m_in = -1;
    }

    double started = 0;

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    double m_readAt = 0;
};

// Damage anywhere on the screen, reported once until it is taken.
class ScreenDamage {
public:
    ScreenDamage()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            throw std::runtime_error("no X display");
        int error = 0;
        if (!XDamageQueryExtension(m_display, &m_event, &error))
            throw std::runtime_error("the X server has no Damage extension");
        m_damage = XDamageCreate(m_display, DefaultRootWindow(m_display), XDamageReportNonEmpty);
        XSync(m_display, False);
        drain();
        m_first = 0;
    }
    ~ScreenDamage()
    {
        XDamageDestroy(m_display, m_damage);
        XCloseDisplay(m_display);
    }
    int fd() const { return ConnectionNumber(m_display); }
    void reset()
    {
        XDamageSubtract(m_display, m_damage, None, None);
        XSync(m_display, False);
        drain();
        m_first = 0;
    }
    // Reads what came; the time of the first damage since the reset.
    void drain()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_event + XDamageNotify && m_first == 0)
                m_first = now();
        }
    }
    double first() const { return m_first; }

private:
    Display* m_display = nullptr;
    Damage m_damage = 0;
    int m_event = 0;
    double m_first = 0;
};

// One start of the app, as seen from here.
struct Start {
    double firstFrame = 0; // seconds from exec
    double asked = 0;      // exec -> the game page's load, less the splash's timed sequence
    double load = 0;       // the game page's load -> its page_finished
    // Where the time to the page goes: exec -> the splash scene; the splash's hand-over (the
    // login's start) less its timed sequence; the login -> the game scene; that -> the load.
    double toSplash = 0;
    double splashOver = 0;
    double login = 0;
    double sceneToLoad = 0;
    std::string url;
    std::vector<std::pair<double, std::string>> trace;
};

std::string describe(const json& e)
{
    std::string text = e.value("ev", "");
    for (const char* key : {"name", "op", "sdk", "call", "method", "url", "status"})
        if (e.contains(key))
            text += " " + (e[key].is_string() ? e[key].get<std::string>() : e[key].dump());
    return text.substr(0, 100);
}

// Runs lines into the app until each one's done; the events seen.
std::vector<json> script(Child& app, const std::vector<json>& commands)
{
    std::vector<json> events;
    for (const json& command : commands) {
        app.send(command);
        for (;;) {
            auto line = app.line(now() + 60);
            if (!line)
                throw std::runtime_error("the app ended or stalled at " + command.dump());
            json e = json::parse(line->first, nullptr, false);
            if (e.is_discarded())
                continue;
            events.push_back(e);
            if (e["ev"] == "timeout" || e["ev"] == "error")
                throw std::runtime_error("at " + command.dump() + ": " + e.dump());
            if (e["ev"] == "done")
                break;
        }
    }
    return events;
}

json until(const std::string& ev, json match)
{
    return {{"do", "until"}, {"ev", ev}, {"match", std::move(match)}, {"timeout", 30}};
}

// The app on the host's pages, with its data folder.
std::vector<std::string> appArgs(const std::string& program, const std::string& host, const fs::path& data)
{
    return {program, "--control", "--auto", "--quiet", "--game-host", host, "--data", data.string()};
}

Start startOnce(const std::vector<std::string>& args, ScreenDamage& screen)
{
    screen.reset();
    Child app(args);
    app.send(until("page_finished", {{"status", 200}}));
    Start start;
    double gameLoad = 0;
    double finished = 0;
    double handOver = 0;
    double inGameAt = 0;
    bool inGame = false;
    while (finished == 0) {
        auto line = app.line(app.started + 60, screen.fd(), [&] { screen.drain(); });
        if (!line)
            throw std::runtime_error("no game page within 60 s");
        json e = json::parse(line->first, nullptr, false);
        if (e.is_discarded())
            continue;
        double at = line->second - app.started;
        if (e["ev"] != "webview" || e["op"] == "create" || e["op"] == "load" || e["op"] == "show")
            start.trace.emplace_back(at, describe(e));
        if (e["ev"] == "scene" && e["name"] == "SplashScene" && start.toSplash == 0)
            start.toSplash = at;
        // The splash's hand-over starts the login with the sign-in SDK's start.
        if (e["ev"] == "sdk" && e.value("sdk", "") == "facebook" && e.value("call", "") == "init" && handOver == 0)
            handOver = at;
        if (e["ev"] == "scene" && e["name"] == "InGameScene" && !inGame) {
            inGame = true;
            inGameAt = at;
        }
        if (inGame && gameLoad == 0 && e["ev"] == "webview" && e["op"] == "load") {
            gameLoad = line->second;
            start.url = e.value("url", "");
        }
        if (gameLoad != 0 && e["ev"] == "page_finished" && e["status"] == 200)
            finished = line->second;
        if (e["ev"] == "timeout" || e["ev"] == "error")
            throw std::runtime_error("the app said " + e.dump());
    }
    screen.drain();
    start.firstFrame = screen.first() > 0 ? screen.first() - app.started : -1;
    start.asked = gameLoad - app.started - kSplashSeconds;
    start.load = finished - gameLoad;
    start.splashOver = handOver - start.toSplash - kSplashSeconds;
    start.login = inGameAt - handOver;
    start.sceneToLoad = gameLoad - app.started - inGameAt;
    script(app, {{{"do", "exit"}}});
    app.closeInput();
    app.waitFor(20);
    return start;
}

// ---- the anchor: a bare window and view (vantrel-anchor) ----

// exec -> load-finished, and load_uri -> finished, in seconds, as the lines arrive.
std::pair<double, double> bareOnce(const std::string& anchor, const std::string& url)
{
    Child bare({anchor, "--url", url});
    double asked = 0;
    double finished = 0;
    while (finished == 0) {
        auto line = bare.line(bare.started + 60);
        if (!line)
            throw std::runtime_error("the bare view loaded nothing within 60 s");
        if (line->first == "asked")
            asked = line->second;
        else if (line->first.rfind("finished ", 0) == 0)
            finished = line->second;
    }
    bare.closeInput();
    bare.waitFor(20);
    return {finished - bare.started, finished - asked};
}

struct Figure {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    std::string text() const
    {
        if (values.empty())
            return "-";
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                          : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
        char text[96];
        std::snprintf(text, sizeof text, "%7.1f ms  (%.1f to %.1f)", median * 1000, sorted.front() * 1000,
                      sorted.back() * 1000);
        return text;
    }
};

std::string programBeside(const char* name)
{
    return (fs::canonical("/proc/self/exe").parent_path() / name).string();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    bool trace = false;
    if (const char* n = std::getenv("VANTREL_BENCH_RUNS"))
        runs = std::max(1, std::atoi(n));
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strcmp(argv[i], "--trace") == 0)
            trace = true;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string program = programBeside("vantrel");
    std::string anchor = programBeside("vantrel-anchor");
    fs::path dir = fs::temp_directory_path() / ("vantrel-startup-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "data");
    int status = 0;
    try {
        ScreenDamage screen;
        // One game host for the app and the anchor, outside both.
        Child gameHost({programBeside("vantrel-gamehost"), "--port", "0"});
        std::string host;
        while (host.empty()) {
            auto line = gameHost.line(gameHost.started + 30);
            if (!line)
                throw std::runtime_error("the game host did not start");
            if (auto at = line->first.find("http://"); at != std::string::npos)
                host = line->first.substr(at);
        }
        auto args = appArgs(program, host, dir / "data");
        // A player who has logged in before: the next start goes from the splash to the game.
        {
            Child first(args);
            script(first, {until("scene", {{"name", "IntroScene"}}), until("page_finished", {{"status", 200}}),
                           {{"do", "page"}, {"url", kPolicyConfirm}}, {{"do", "page"}, {"url", kGuestLogin}},
                           until("scene", {{"name", "InGameScene"}}), until("page_finished", {{"status", 200}}),
                           {{"do", "seconds"}, {"s", 1}}, {{"do", "exit"}}});
            first.closeInput();
            first.waitFor(20);
        }
        Figure frame, asked, load, bareStart, bareLoad, toSplash, splashOver, login, sceneToLoad;
        std::string url;
        // Alternating, so that a busy moment of the machine falls on both.
        for (int i = 0; i < runs; ++i) {
            Start start = startOnce(args, screen);
            frame.add(start.firstFrame);
            asked.add(start.asked);
            load.add(start.load);
            toSplash.add(start.toSplash);
            splashOver.add(start.splashOver);
            login.add(start.login);
            sceneToLoad.add(start.sceneToLoad);
            url = start.url;
            auto [execToFinished, bareLoadTime] = bareOnce(anchor, url);
            bareStart.add(execToFinished);
            bareLoad.add(bareLoadTime);
            if (trace) {
                std::printf("run %d:\n", i + 1);
                for (auto& [at, what] : start.trace)
                    std::printf("  %8.1f ms  %s\n", at * 1000, what.c_str());
            }
        }
        std::printf("vantrel start-up, a returning player, medians of %d runs (range):\n", runs);
        std::printf("  exec -> first frame drawn          %s\n", frame.text().c_str());
        std::printf("  exec -> game page asked, less 4.7 s %s   target <= 100 ms\n", asked.text().c_str());
        std::printf("    of which exec -> splash scene      %s\n", toSplash.text().c_str());
        std::printf("    splash to its hand-over, less 4.7 s %s\n", splashOver.text().c_str());
        std::printf("    hand-over -> game scene (login)    %s\n", login.text().c_str());
        std::printf("    game scene -> page asked           %s\n", sceneToLoad.text().c_str());
        std::printf("  game page load                     %s\n", load.text().c_str());
        std::printf("the anchor, a bare window and view, the same page:\n");
        std::printf("  exec -> load finished              %s\n", bareStart.text().c_str());
        std::printf("  load                               %s   target: vantrel's load no slower\n",
                    bareLoad.text().c_str());
        gameHost.terminate();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel_startup_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
