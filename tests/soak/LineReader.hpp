#pragma once

#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace soak {

// The lines of a run, one at a time; nullopt at the end of the pipe or when the run is stuck.
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }

    std::optional<std::string> next()
    {
        for (;;) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                return std::nullopt;
            char chunk[4096];
            ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

} // namespace soak
