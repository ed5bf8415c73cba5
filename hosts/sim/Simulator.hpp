#pragma once

#include "engine/Clock.hpp"
#include "hosts/common/HostOptions.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace engine {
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
};

// Throws std::invalid_argument with a usage text.
Options parseOptions(const std::vector<std::string>& args);
std::string usage();

// The headless host: the whole app on a manual clock of 1/60 s frames, driven by the control
// protocol. Game time stands still while a request of the app is out.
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

private:
    void frame(double realDeadline);

    engine::ManualClock m_clock;
    std::unique_ptr<host::HostCore> m_core;
    std::unique_ptr<host::ControlProtocol> m_protocol;
};

} // namespace sim
