#pragma once

#include "soak/PurchaseRun.hpp"

#include <map>
#include <string>
#include <unistd.h>

namespace soak {

// A field of a report line: "-" stands for an empty text.
inline std::string field(const std::string& text)
{
    return text.empty() ? "-" : text;
}

// How a forked run tells its parent each step, one line each, and stops for good at the step
// its kill plan names.
class Reporter {
public:
    Reporter(int fd, const KillPlan& kill)
        : m_fd(fd)
        , m_kill(kill)
    {
    }

    void step(const std::string& name, const std::string& fields = "")
    {
        std::string line = (fields.empty() ? name : name + " " + fields) + "\n";
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t n = ::write(m_fd, data, left);
            if (n <= 0)
                _exit(4);
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        if (m_kill.exact && name == m_kill.step && m_seen[name]++ == m_kill.occurrence)
            waitForTheKill();
    }

    [[noreturn]] void fail(const std::string& why)
    {
        step("error", why);
        _exit(3);
    }

    [[noreturn]] static void waitForTheKill()
    {
        for (;;)
            pause();
    }

private:
    int m_fd;
    KillPlan m_kill;
    std::map<std::string, int> m_seen;
};

} // namespace soak
