#pragma once

#include "engine/Clock.hpp"
#include "hosts/common/HostOptions.hpp"
#include "hosts/sim/Latency.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class HttpOperation;
class Runtime;
}

namespace gamehost {
class GameHost;
}

namespace host {
class ControlProtocol;
class HostCore;
}

namespace sim {

struct Options : host::HostOptions {
    bool pretty = false; // readable lines instead of JSON
    // --latency, in the order given: an address prefix ("" for the default) and its frames.
    std::vector<std::pair<std::string, std::int64_t>> latencies;
};

// Throws std::invalid_argument with a usage text.
Options parseOptions(const std::vector<std::string>& args);
std::string usage();

// The headless host: the whole app on a manual clock of 1/60 s frames, driven by the control
// protocol. An HTTP request of the app completes in game time: in the frame its latency
// (Latencies) after the one it started in, never earlier and, waiting for the network in real
// time, never later, so that a script gives the same frames whatever the network's speed.
class Simulator {
public:
    using Sink = std::function<void(const nlohmann::json& event)>;
    using Flush = std::function<void()>;

    // flush writes out what sink holds back (host::ControlProtocol::Flush).
    Simulator(Options options, Sink sink, Flush flush = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // One command; false once the command was "exit".
    bool handle(const nlohmann::json& command);
    // One line of input: a JSON object, or an "error" event when it is none.
    bool handleLine(const std::string& line);
    // The lines of in as a script; the exit status (host::ControlProtocol::run).
    int run(std::istream& in);

    engine::Runtime* runtime();
    const std::string& gameHostUrl() const;
    gamehost::GameHost* embeddedHost();
    static constexpr double kFrame = 1.0 / 60.0;

    // For tests and tools: a frame is about to wait in real time for the answer to url, which
    // is due in it and has not come.
    std::function<void(const std::string& url)> onAwait;

private:
    struct PacedRequest {
        std::shared_ptr<engine::HttpOperation> operation;
        std::uint64_t generation; // the main queue's, when it started
        std::int64_t due;         // the frame it completes in
    };

    void frame(double realDeadline);
    void paceRequest(const std::shared_ptr<engine::HttpOperation>& operation);
    void releaseDue(double realDeadline);
    bool command(const std::string& what, const nlohmann::json& c);
    void setLatency(const std::string& prefix, std::int64_t frames);

    engine::ManualClock m_clock;
    Latencies m_latencies;
    std::int64_t m_framesRun = 0;
    std::vector<PacedRequest> m_paced; // in the order they started
    std::unique_ptr<host::HostCore> m_core;
    std::unique_ptr<host::ControlProtocol> m_protocol;
};

} // namespace sim
