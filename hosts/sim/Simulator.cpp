#include "hosts/sim/Simulator.hpp"

#include "engine/MainQueue.hpp"
#include "engine/http/Http.hpp"
#include "hosts/common/ControlProtocol.hpp"
#include "hosts/common/HostCore.hpp"
#include "sdk/webview/ScriptedWebView.hpp"

#include <chrono>
#include <stdexcept>

namespace sim {

std::string usage()
{
    return std::string("usage: vantrel-sim ") + host::hostOptionsUsage() + " [--pretty]\n"
           "Reads one JSON command per line on standard input and writes one JSON event per line.\n"
           "See hosts/sim/README.md.\n";
}

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (host::parseHostOption(args, i, o, usage()))
            continue;
        if (args[i] == "--pretty")
            o.pretty = true;
        else
            throw std::invalid_argument("unknown option " + args[i] + "\n" + usage());
    }
    host::checkHostOptions(o);
    return o;
}

Simulator::Simulator(Options options, Sink sink, Flush flush)
{
    host::HostParts parts;
    parts.webViews = [] { return std::make_unique<sdk::ScriptedWebView>(); };
    m_core = std::make_unique<host::HostCore>(std::move(options), m_clock, std::move(parts));
    m_protocol = std::make_unique<host::ControlProtocol>(
        *m_core, kFrame, [this](double realDeadline) { frame(realDeadline); }, std::move(sink), std::move(flush));
    m_protocol->startProcess();
}

Simulator::~Simulator()
{
    m_protocol.reset();
    m_core.reset();
}

bool Simulator::handle(const nlohmann::json& command)
{
    return m_protocol->handle(command);
}

bool Simulator::handleLine(const std::string& line)
{
    return m_protocol->handleLine(line);
}

int Simulator::run(std::istream& in)
{
    return m_protocol->run(in);
}

engine::Runtime* Simulator::runtime()
{
    return m_core->runtime();
}

const std::string& Simulator::gameHostUrl() const
{
    return m_core->gameHostUrl();
}

gamehost::GameHost* Simulator::embeddedHost()
{
    return m_core->embeddedHost();
}

void Simulator::frame(double realDeadline)
{
    // Game time stands still while a request is out, so that the same script gives the same
    // frames whatever the network's speed.
    while (engine::httpRequestsOut() > 0 && engine::mainQueue().pending() == 0 && host::realNow() < realDeadline)
        engine::mainQueue().waitFor(std::chrono::milliseconds(20));
    m_clock.advance(kFrame);
    m_core->step();
}

} // namespace sim
