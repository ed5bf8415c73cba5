#include "gamehost/BoundedServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace gamehost {
namespace {

using Clock = std::chrono::steady_clock;

enum class Cut { None, Time, Head, Body };

// The socket of one connection as httplib reads and writes it, stopping where a limit is met.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(socket_t sock, const ConnectionLimits& limits)
        : m_sock(sock)
        , m_limits(limits)
        , m_readBy(Clock::now() + limits.requestTime)
    {
    }

    Cut cut() const { return m_cut; }

    bool is_readable() const override { return m_offset < m_buffered || wait(POLLIN, m_readBy) == Wait::Ready; }
    bool is_writable() const override { return wait(POLLOUT, answerBy()) == Wait::Ready; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_cut != Cut::None)
            return -1;
        // The head alone has headBytes; what it leaves of them the body may use too.
        const std::size_t allowed = m_limits.headBytes + (m_headEnded ? m_limits.bodyBytes : 0) - m_read;
        if (allowed == 0) {
            m_cut = m_headEnded ? Cut::Body : Cut::Head;
            return -1;
        }
        if (m_offset == m_buffered) {
            switch (wait(POLLIN, m_readBy)) {
            case Wait::Ready:
                break;
            case Wait::TimedOut:
                m_cut = Cut::Time;
                return -1;
            case Wait::Failed:
                return -1;
            }
            ssize_t got = 0;
            do
                got = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            while (got < 0 && errno == EINTR);
            if (got <= 0)
                return got;
            m_offset = 0;
            m_buffered = static_cast<std::size_t>(got);
        }
        size = std::min({size, allowed, m_buffered - m_offset});
        std::memcpy(ptr, m_buffer.data() + m_offset, size);
        m_offset += size;
        m_read += size;
        for (std::size_t i = 0; i < size && !m_headEnded; ++i) {
            m_lastFour = (m_lastFour << 8) | static_cast<unsigned char>(ptr[i]);
            m_headEnded = m_lastFour == 0x0d0a0d0a; // the blank line after the headers
        }
        return static_cast<ssize_t>(size);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (wait(POLLOUT, answerBy()) != Wait::Ready)
            return -1;
        ssize_t sent = 0;
        do
            sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(::getsockname, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    enum class Wait { Ready, TimedOut, Failed };

    // Until the socket is ready, at most idleTime and never past the deadline.
    Wait wait(short events, Clock::time_point deadline) const
    {
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return Wait::TimedOut;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                std::min<Clock::duration>(deadline - now, m_limits.idleTime));
            pollfd ready{m_sock, events, 0};
            int rc = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (rc > 0)
                return Wait::Ready;
            if (rc == 0)
                return Wait::TimedOut;
            if (errno != EINTR)
                return Wait::Failed;
        }
    }

    // The answer has as long as the request had, from its first byte.
    Clock::time_point answerBy() const
    {
        if (!m_answerBy)
            m_answerBy = Clock::now() + m_limits.requestTime;
        return *m_answerBy;
    }

    // The host listens on 127.0.0.1 only.
    void addressOf(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        char text[INET_ADDRSTRLEN] = "";
        if (name(m_sock, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET
            || !::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
            return;
        ip = text;
        port = ntohs(address.sin_port);
    }

    socket_t m_sock;
    const ConnectionLimits& m_limits;
    Clock::time_point m_readBy;
    mutable std::optional<Clock::time_point> m_answerBy;
    std::array<char, 16 * 1024> m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_buffered = 0;
    std::size_t m_read = 0; // handed to httplib
    std::uint32_t m_lastFour = 0;
    bool m_headEnded = false;
    Cut m_cut = Cut::None;
};

// The connection this thread serves, for the error handler that httplib calls on it.
thread_local const BoundedStream* t_serving = nullptr;

} // namespace

BoundedServer::BoundedServer(const ConnectionLimits& limits)
    : m_limits(limits)
{
    new_task_queue = [workers = limits.workers] { return new httplib::ThreadPool(workers); };
    set_payload_max_length(limits.bodyBytes);
    // A client that announces a body over the limit hears so before it sends the body.
    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value<std::uint64_t>("Content-Length") <= m_limits.bodyBytes)
            return 100;
        res.status = 413;
        return res.status;
    });
}

int BoundedServer::bind(const std::string& host, int port)
{
    int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound > 0)
        ::listen(svr_sock_, SOMAXCONN); // on failure the queue stays httplib's
    return bound;
}

std::optional<BoundedServer::Refusal> BoundedServer::limitMet(const httplib::Response& res) const
{
    switch (t_serving ? t_serving->cut() : Cut::None) {
    case Cut::Time:
        return Refusal{408, "the request did not arrive in time: it has "
                + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_limits.requestTime).count())
                + " s, with at most " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_limits.idleTime).count())
                + " s between two parts"};
    case Cut::Head:
        return Refusal{431, "the request line and headers are longer than " + std::to_string(m_limits.headBytes) + " bytes"};
    case Cut::Body:
        break;
    case Cut::None:
        // httplib's own refusal of a body whose length is over the limit.
        if (res.status != 413)
            return std::nullopt;
        break;
    }
    return Refusal{413, "the request body is larger than " + std::to_string(m_limits.bodyBytes) + " bytes"};
}

bool BoundedServer::process_and_close_socket(socket_t sock)
{
    bool served = false;
    // A connection accepted while the server stops is closed unread, as httplib does.
    if (svr_sock_ != INVALID_SOCKET) {
        BoundedStream stream(sock, m_limits);
        struct Serving {
            explicit Serving(const BoundedStream& stream) { t_serving = &stream; }
            ~Serving() { t_serving = nullptr; }
        } serving(stream);
        // One request per connection: an idle kept-alive connection would hold up stop().
        bool closed = false;
        served = process_request(stream, true, closed, nullptr);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace gamehost
