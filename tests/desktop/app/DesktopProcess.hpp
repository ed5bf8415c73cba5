#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace desktoptest {

using nlohmann::json;

// The desktop program as a child process with the control protocol on its standard input and
// output; the X server and session bus are the test's own (scripts/with-xvfb).
class DesktopProcess {
public:
    // env: "NAME=VALUE" entries added to the test's own environment. captureStderr: its
    // standard error is read by the test (awaitStderr, stderrText) instead of going to the test's.
    explicit DesktopProcess(std::vector<std::string> args, std::vector<std::string> env = {}, bool captureStderr = false)
    {
        int in[2];
        int out[2];
        int err[2] = {-1, -1};
        if (pipe(in) != 0 || pipe(out) != 0 || (captureStderr && pipe(err) != 0))
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (captureStderr) {
            posix_spawn_file_actions_adddup2(&actions, err[1], 2);
            posix_spawn_file_actions_addclose(&actions, err[0]);
        }
        args.insert(args.begin(), VANTREL_DESKTOP_PATH);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start the desktop program");
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (captureStderr) {
            close(err[1]);
            m_err = err[0];
        }
        signal(SIGPIPE, SIG_IGN);
    }

    ~DesktopProcess()
    {
        if (m_in >= 0)
            close(m_in);
        if (m_pid > 0 && !waitFor(std::chrono::seconds(10))) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
        if (m_err >= 0)
            close(m_err);
    }

    // Reads its standard error until a line holds part; false when none did in time.
    bool awaitStderr(const std::string& part, double seconds = 60)
    {
        auto deadline = std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (m_errText.find(part) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readStderr(int(left.count())))
                return false;
        }
        return true;
    }
    // All it wrote on standard error: to the end once it has ended, else what came so far.
    const std::string& stderrText()
    {
        while (m_pid < 0 && readStderr(10000)) {
        }
        return m_errText;
    }

    // The child's id until waitFor() has reaped it, -1 afterwards.
    pid_t pid() const { return m_pid; }

    // Sends one command and gives the events it wrote, up to its "done".
    std::vector<json> run(const json& command, double seconds = 60)
    {
        std::string line = command.dump() + "\n";
        if (::write(m_in, line.data(), line.size()) != ssize_t(line.size()))
            throw std::runtime_error("the program does not read its commands");
        std::vector<json> out;
        auto deadline = std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (std::optional<json> e = next(deadline)) {
            out.push_back(*e);
            m_events.push_back(*e);
            if ((*e)["ev"] == "done")
                return out;
        }
        ADD_FAILURE() << "no done for " << command.dump();
        return out;
    }
    std::vector<json> until(const std::string& ev, const json& match = json::object(), double timeout = 30)
    {
        auto out = run({{"do", "until"}, {"ev", ev}, {"match", match}, {"timeout", timeout}}, timeout + 30);
        for (auto& e : out)
            if (e["ev"] == "timeout" || e["ev"] == "error")
                ADD_FAILURE() << "waiting for " << ev << " " << match.dump() << ": " << e.dump() << "\n" << recentEvents();
        return out;
    }
    // Reads what the program writes, sending nothing, until an event ev with the fields of
    // match; the events read are kept for later. Nothing when the program wrote none in time.
    std::optional<json> awaitEvent(const std::string& ev, const json& match = json::object(), double seconds = 60)
    {
        auto deadline = std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (std::optional<json> e = next(deadline)) {
            m_events.push_back(*e);
            bool found = (*e)["ev"] == ev;
            for (auto& [k, v] : match.items())
                found = found && e->contains(k) && (*e)[k] == v;
            if (found)
                return e;
        }
        ADD_FAILURE() << "the program wrote no " << ev << " " << match.dump() << "\n" << recentEvents();
        return std::nullopt;
    }
    // The last events the program wrote, one per line, for a failure to show what came instead.
    std::string recentEvents(std::size_t count = 25) const
    {
        std::string text = "last events:";
        std::size_t from = m_events.size() > count ? m_events.size() - count : 0;
        for (std::size_t i = from; i < m_events.size(); ++i)
            text += "\n  " + m_events[i].dump().substr(0, 300);
        return text;
    }
    std::vector<json> page(const std::string& url) { return run({{"do", "page"}, {"url", url}}); }
    std::vector<json> seconds(double s) { return run({{"do", "seconds"}, {"s", s}}, s + 60); }

    // Ends the script and the program; its exit status.
    int exit()
    {
        run({{"do", "exit"}});
        close(m_in);
        // Keeps the destructor from closing the descriptor a second time.
        m_in = -1;
        int status = -1;
        if (waitFor(std::chrono::seconds(30), &status))
            return status;
        return -1;
    }

    // The exit status of a program that ends by itself; -1 when it has not ended in time.
    int endsByItself(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        int status = -1;
        return waitFor(limit, &status) ? status : -1;
    }

    const std::vector<json>& events() const { return m_events; }

    // The logins, scenes and scripts so far, from every command.
    std::vector<std::string> scripts() const
    {
        std::vector<std::string> out;
        for (auto& e : m_events)
            if (e["ev"] == "eval")
                out.push_back(e["js"].get<std::string>());
        return out;
    }
    int scriptsStartingWith(const std::string& prefix) const
    {
        int n = 0;
        // Searching backwards from position 0 can match only at the start, so this adds 1 for a
        // prefix and 0 otherwise.
        for (auto& js : scripts())
            n += js.rfind(prefix, 0) == 0;
        return n;
    }

private:
    // Gives the next event, or nothing at the deadline or the end of the output. Buffered lines
    // are taken before the clock is looked at, so events already read are delivered even after the
    // deadline.
    std::optional<json> next(std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                json e = json::parse(line, nullptr, false);
                if (e.is_discarded()) {
                    ADD_FAILURE() << "not an event: " << line;
                    continue;
                }
                return e;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{m_out, POLLIN, 0};
            // A timeout or an interrupted poll goes round again, where the time left decides.
            if (poll(&p, 1, int(left.count())) <= 0)
                continue;
            char chunk[65536];
            ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, std::size_t(n));
        }
    }

    bool readStderr(int timeoutMs)
    {
        pollfd p{m_err, POLLIN, 0};
        if (m_err < 0 || poll(&p, 1, timeoutMs) <= 0)
            return false;
        char chunk[65536];
        ssize_t n = ::read(m_err, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        m_errText.append(chunk, std::size_t(n));
        return true;
    }

    bool waitFor(std::chrono::seconds limit, int* status = nullptr)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int s = 0;
            pid_t done = waitpid(m_pid, &s, WNOHANG);
            if (done == m_pid) {
                // A death by signal is reported as a shell does: SIGKILL, 9, becomes 137.
                if (status)
                    *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
                // The system may reuse a reaped id, so it is forgotten and the destructor neither
                // waits for it nor kills it.
                m_pid = -1;
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_errText;
    // Bytes read but not yet handed out; it may end in the middle of a line.
    std::string m_buffer;
    std::vector<json> m_events;
};

} // namespace desktoptest
