#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace engine::test {

// A one-shot latch shared between a test and its server's handlers.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

    // The bound only keeps a broken test from hanging; it is no assertion on speed.
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, bound, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// A cpp-httplib server on 127.0.0.1 and a free port. Register handlers on http(), then start().
class LoopbackServer {
public:
    LoopbackServer()
    {
        // One request per connection: a connection curl keeps idle would hold up stop().
        m_server.set_keep_alive_max_count(1);
    }
    ~LoopbackServer() { stop(); }

    httplib::Server& http() { return m_server; }

    void start()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only acts on a running server.
        for (int i = 0; !m_server.is_running(); ++i) {
            if (i == 10000)
                throw std::runtime_error("loopback server did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_server.stop();
        m_thread.join();
    }

    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A host that takes every GET and never answers it while it lives: a stalled game host.
class StalledServer {
public:
    StalledServer()
    {
        // The bound only keeps a forgotten request from holding the server for ever.
        m_server.http().Get(".*", [this](const httplib::Request&, httplib::Response&) { m_release.wait(std::chrono::seconds(60)); });
        m_server.start();
    }
    // The held handlers go first, so stopping does not wait for them.
    ~StalledServer()
    {
        m_release.open();
        m_server.stop();
    }

    std::string url(std::string_view path) const { return m_server.url(path); }

private:
    Gate m_release;
    LoopbackServer m_server;
};

// A loopback port that nothing listens on: bound once by the kernel's choice, then released.
inline int unusedLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace engine::test
