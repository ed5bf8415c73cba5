// The desktop app beside the anchor (a bare window and web view, bench/desktop/anchor/), in one
// run, alternating: each start with an X server of its own, so the server's time is that
// program's. For each start: exec to the game page's load-finished; then, on the game page at
// rest, after a settling pause, over the idle window: resident memory of the program and every
// process under it (the web processes), the CPU time of the UI process and of the X server,
// and the UI process's wake-ups (context switches, all threads and its main thread).
// CPU time is each thread's schedstat run time, to the nanosecond.
//
//   vantrel_desktop_compare --vantrel PATH --anchor PATH [--runs N] [--idle S] [--settle S]
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Child {
    pid_t pid = -1;
    int in = -1;  // its standard input, or -1
    int out = -1; // its standard output, or -1
};

// argv[0] looked up on PATH; the child's standard error goes to /dev/null.
Child spawn(const std::vector<std::string>& args, const std::string& display, bool pipes)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipes && (pipe(in) != 0 || pipe(out) != 0))
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (pipes) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
        }
        if (FILE* null = std::fopen("/dev/null", "w"))
            dup2(fileno(null), 2);
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Child child{pid};
    if (pipes) {
        close(in[0]);
        close(out[1]);
        child.in = in[1];
        child.out = out[0];
    }
    return child;
}

void writeAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

// Lines of a child's output, each waited for until a deadline.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}
    std::optional<std::string> next(Clock::time_point deadline)
    {
        while (true) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            char chunk[4096];
            ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, std::size_t(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

// The fields of /proc/<pid>/stat after the command's name.
std::vector<std::string> statFields(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    auto paren = text.rfind(')');
    if (paren == std::string::npos)
        return fields;
    std::istringstream rest(text.substr(paren + 2));
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields; // [0] is the state, field 3 of the file
}

// Seconds on a CPU, every thread (the first field of each task's schedstat, in ns): finer than
// the clock ticks of /proc/<pid>/stat, which a process near idle rounds to nothing.
double cpuSeconds(pid_t pid)
{
    long long ns = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long run = 0;
        if (in >> run)
            ns += run;
    }
    return double(ns) / 1e9;
}

long long statusValue(const std::filesystem::path& status, const std::string& key)
{
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::atoll(line.c_str() + key.size() + 1);
    return 0;
}

long long contextSwitches(const std::filesystem::path& status)
{
    return statusValue(status, "voluntary_ctxt_switches") + statusValue(status, "nonvoluntary_ctxt_switches");
}

long long wakeUps(pid_t pid, bool mainThreadOnly)
{
    std::filesystem::path proc = "/proc/" + std::to_string(pid);
    if (mainThreadOnly)
        return contextSwitches(proc / "task" / std::to_string(pid) / "status");
    long long sum = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", ec))
        sum += contextSwitches(task.path() / "status");
    return sum;
}

// The process and every one under it.
std::vector<pid_t> tree(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        auto f = statFields(pid_t(std::stoi(name)));
        if (f.size() > 1)
            children.emplace(pid_t(std::stoi(f[1])), pid_t(std::stoi(name)));
    }
    std::vector<pid_t> all{root};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (auto [it, end] = children.equal_range(all[i]); it != end; ++it)
            all.push_back(it->second);
    return all;
}

double residentMb(pid_t root)
{
    long long kb = 0;
    for (pid_t pid : tree(root))
        kb += statusValue("/proc/" + std::to_string(pid) + "/status", "VmRSS");
    return double(kb) / 1024;
}

struct Xserver {
    pid_t pid = -1;
    std::string display;
};

std::optional<Xserver> startX()
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (FILE* null = std::fopen("/dev/null", "w"))
            dup2(fileno(null), 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
               nullptr);
        _exit(127);
    }
    close(fds[1]);
    LineReader reader(fds[0]);
    auto line = reader.next(Clock::now() + std::chrono::seconds(20));
    close(fds[0]);
    if (!line)
        return std::nullopt;
    return Xserver{pid, ":" + *line};
}

// Given `grace` to end by itself first.
void stop(pid_t pid, std::chrono::seconds grace = std::chrono::seconds(0))
{
    for (auto giveUp = Clock::now() + grace; Clock::now() < giveUp;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Sample {
    double startSeconds = 0;
    double memoryMb = 0;
    double uiCpuPercent = 0;
    double xCpuPercent = 0;
    double wakeUps = 0;     // per second, every thread of the UI process
    double mainWakeUps = 0; // per second, its main thread
};

struct Options {
    std::string vantrel;
    std::string anchor;
    int runs = 5;
    double idle = 10;
    double settle = 3;
};

// The guest's way to the game page, as the demo script takes it.
const char* kToGamePage = R"({"do":"until","ev":"scene","match":{"name":"IntroScene"},"timeout":20}
{"do":"until","ev":"page_finished","match":{"status":200},"timeout":20}
{"do":"page","url":"applogin://req_login?type=guest&restart=0"}
{"do":"until","ev":"scene","match":{"name":"InGameScene"},"timeout":20}
{"do":"until","ev":"page_finished","match":{"status":200},"timeout":20}
)";

// At rest on the game page: what the idle window saw.
void measureIdle(const Options& options, pid_t ui, pid_t x, Sample& s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(options.settle));
    double ui0 = cpuSeconds(ui), x0 = cpuSeconds(x);
    long long w0 = wakeUps(ui, false), m0 = wakeUps(ui, true);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.idle));
    double span = seconds(Clock::now() - t0);
    s.uiCpuPercent = 100.0 * (cpuSeconds(ui) - ui0) / span;
    s.xCpuPercent = 100.0 * (cpuSeconds(x) - x0) / span;
    s.wakeUps = double(wakeUps(ui, false) - w0) / span;
    s.mainWakeUps = double(wakeUps(ui, true) - m0) / span;
    s.memoryMb = residentMb(ui);
}

std::optional<Sample> runApp(const Options& options, std::string& gamePage)
{
    auto x = startX();
    if (!x)
        return std::nullopt;
    std::filesystem::path data = std::filesystem::temp_directory_path() / ("vantrel-compare-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    auto t0 = Clock::now();
    Child app = spawn({options.vantrel, "--auto", "--control", "--quiet", "--data", data.string()}, x->display, true);
    writeAll(app.in, kToGamePage);
    LineReader lines(app.out);
    std::optional<Sample> sample;
    bool inGame = false;
    auto deadline = t0 + std::chrono::seconds(60);
    while (auto line = lines.next(deadline)) {
        auto event = nlohmann::json::parse(*line, nullptr, false);
        if (!event.is_object())
            continue;
        if (event.value("ev", "") == "scene" && event.value("name", "") == "InGameScene")
            inGame = true;
        if (inGame && event.value("ev", "") == "page_finished") {
            Sample s;
            s.startSeconds = seconds(Clock::now() - t0);
            std::string url = event.value("url", "");
            if (auto path = url.find('/', url.find("//") + 2); path != std::string::npos)
                gamePage = url.substr(path);
            // The app's output goes on while it rests; it is read so the pipe never fills.
            std::thread drain([fd = app.out] {
                char chunk[4096];
                while (read(fd, chunk, sizeof chunk) > 0) {
                }
            });
            measureIdle(options, app.pid, x->pid, s);
            writeAll(app.in, "{\"do\":\"exit\"}\n");
            close(app.in);
            app.in = -1;
            stop(app.pid, std::chrono::seconds(10));
            drain.join();
            sample = s;
            break;
        }
    }
    if (app.in >= 0) {
        close(app.in);
        stop(app.pid);
    }
    close(app.out);
    stop(x->pid);
    std::filesystem::remove_all(data);
    return sample;
}

std::optional<Sample> runAnchor(const Options& options, const std::string& gamePage)
{
    auto x = startX();
    if (!x)
        return std::nullopt;
    auto t0 = Clock::now();
    Child anchor = spawn({options.anchor, "--page", gamePage}, x->display, true);
    LineReader lines(anchor.out);
    std::optional<Sample> sample;
    while (auto line = lines.next(t0 + std::chrono::seconds(60))) {
        if (line->rfind("finished ", 0) != 0)
            continue;
        Sample s;
        s.startSeconds = seconds(Clock::now() - t0);
        measureIdle(options, anchor.pid, x->pid, s);
        sample = s;
        break;
    }
    close(anchor.in); // its end
    stop(anchor.pid, std::chrono::seconds(10));
    close(anchor.out);
    stop(x->pid);
    return sample;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

std::string cell(const Spread& s, int digits)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f–%.*f)", digits, s.median, digits, s.low, digits, s.high);
    return text;
}

std::string ratio(const Spread& a, const Spread& b)
{
    if (b.median <= 0)
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a.median / b.median);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--vantrel")
            options.vantrel = value;
        else if (flag == "--anchor")
            options.anchor = value;
        else if (flag == "--runs")
            options.runs = std::max(1, std::atoi(value.c_str()));
        else if (flag == "--idle")
            options.idle = std::atof(value.c_str());
        else if (flag == "--settle")
            options.settle = std::atof(value.c_str());
    }
    if (options.vantrel.empty() || options.anchor.empty()) {
        std::fprintf(stderr, "usage: vantrel_desktop_compare --vantrel PATH --anchor PATH [--runs N] [--idle S] [--settle S]\n");
        return 2;
    }
    std::string gamePage = "/";
    std::vector<Sample> app, anchor;
    for (int run = 0; run < options.runs; ++run) {
        // Alternating, so a machine that gets busier or quieter tilts neither; the app goes
        // first in the first run, which finds the game page's address for the anchor.
        for (int turn = 0; turn < 2; ++turn) {
            bool appTurn = (run % 2 == 0) == (turn == 0);
            auto s = appTurn ? runApp(options, gamePage) : runAnchor(options, gamePage);
            if (!s) {
                std::fprintf(stderr, "run %d: %s never reached the game page\n", run + 1, appTurn ? "vantrel" : "the anchor");
                return 1;
            }
            (appTurn ? app : anchor).push_back(*s);
            std::printf("run %d %-7s start %.3f s, %.0f MB, UI %.2f %%, X %.2f %%, %.1f wake-ups/s (main thread %.1f)\n",
                        run + 1, appTurn ? "vantrel" : "anchor", s->startSeconds, s->memoryMb, s->uiCpuPercent,
                        s->xCpuPercent, s->wakeUps, s->mainWakeUps);
            std::fflush(stdout);
        }
    }
    auto column = [](const std::vector<Sample>& v, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& s : v)
            values.push_back(s.*field);
        return spread(values);
    };
    struct Row {
        const char* measure;
        double Sample::*field;
        int digits;
        const char* target;
    };
    const Row rows[] = {
        {"exec → game page load-finished, s", &Sample::startSeconds, 3, "—"},
        {"resident memory, UI + WebKit processes, MB", &Sample::memoryMb, 0, "—"},
        {"idle on the game page, UI process, % of a core", &Sample::uiCpuPercent, 2, "≤ 0.2"},
        {"idle, the X server, % of a core", &Sample::xCpuPercent, 2, "≤ 0.2"},
        {"wake-ups per second, UI process (all threads)", &Sample::wakeUps, 1, "—"},
        {"wake-ups per second, UI process (main thread)", &Sample::mainWakeUps, 1, "≤ 5"},
    };
    std::printf("\nmedians of %d runs (range), idle window %.0f s after %.0f s at rest\n\n", options.runs, options.idle,
                options.settle);
    std::printf("| measure | vantrel | bare web view | ratio | target (vantrel) |\n|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        Spread a = column(app, r.field), b = column(anchor, r.field);
        std::printf("| %s | %s | %s | %s | %s |\n", r.measure, cell(a, r.digits).c_str(), cell(b, r.digits).c_str(),
                    ratio(a, b).c_str(), r.target);
    }
    return 0;
}
