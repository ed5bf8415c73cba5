#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace gamehost {

struct ConnectionLimits {
    std::size_t workers = 0;    // connections served at once; more wait for a turn
    std::size_t headBytes = 0;  // request line and headers
    // A body with a length; one without (chunked) may also use what the head left unused.
    std::size_t bodyBytes = 0;
    std::chrono::milliseconds requestTime{0}; // from a connection's turn to its whole request
    std::chrono::milliseconds idleTime{0};    // the longest wait for the next bytes
};

// httplib's server, serving one request per connection within limits of size and time.
// httplib's own read time-out is per wait and its sizes bound a body with a length only, so a
// client that trickles a byte now and then, or sends a body without a length, would keep a
// worker and grow its request for as long as it likes. The answer gets as long again.
class BoundedServer final : public httplib::Server {
public:
    explicit BoundedServer(const ConnectionLimits& limits);

    // Binds host:port, any free port for 0, and returns the port; -1 when it cannot. The
    // queue of connections not yet accepted is the system's longest rather than httplib's
    // five, which a burst overruns: each connection over it waits a second for its retry.
    int bind(const std::string& host, int port);

    // Why the request being answered on this thread was refused by a limit: 408, 413 or 431
    // with the reason in words; none when no limit was met. For the error handler.
    struct Refusal {
        int status;
        std::string error;
    };
    std::optional<Refusal> limitMet(const httplib::Response& res) const;

private:
    // httplib's hook for each accepted connection, the one its TLS server overrides too.
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
};

} // namespace gamehost
