#include "hosts/sim/Simulator.hpp"

#include "engine/MainQueue.hpp"
#include "engine/HandBack.hpp"
#include "engine/http/Http.hpp"
#include "hosts/common/ControlCommands.hpp"
#include "hosts/common/ControlProtocol.hpp"
#include "hosts/common/HostCore.hpp"
#include "sdk/webview/ScriptedWebView.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace sim {

std::string usage()
{
    return std::string("usage: vantrel-sim ") + host::hostOptionsUsage() + "\n"
           "       [--latency [ADDRESS=]FRAMES]... [--pretty]\n"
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
        else if (args[i] == "--latency") {
            if (i + 1 >= args.size())
                throw std::invalid_argument("--latency needs a value\n" + usage());
            o.latencies.push_back(parseLatency(args[++i]));
        } else
            throw std::invalid_argument("unknown option " + args[i] + "\n" + usage());
    }
    host::checkHostOptions(o);
    return o;
}

Simulator::Simulator(Options options, Sink sink, Flush flush)
{
    std::vector<std::pair<std::string, std::int64_t>> latencies = options.latencies;
    host::HostParts parts;
    parts.webViews = [] { return std::make_unique<sdk::ScriptedWebView>(); };
    m_core = std::make_unique<host::HostCore>(std::move(options), m_clock, std::move(parts));
    m_protocol = std::make_unique<host::ControlProtocol>(
        *m_core, kFrame, [this](double realDeadline) { frame(realDeadline); }, std::move(sink), std::move(flush));
    m_protocol->setHostCommand([this](const std::string& what, const nlohmann::json& c) { return command(what, c); });
    for (const auto& [prefix, frames] : latencies)
        setLatency(prefix, frames);
    engine::setHttpPacer([this](const std::shared_ptr<engine::HttpOperation>& operation) { paceRequest(operation); });
    m_protocol->startProcess();
}

Simulator::~Simulator()
{
    engine::setHttpPacer({});
    m_protocol.reset();
    m_core.reset();
    m_paced.clear();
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

void Simulator::setLatency(const std::string& prefix, std::int64_t frames)
{
    // The embedded host's port is known only now.
    std::string address = prefix;
    static const std::string kHost = "${GAME_HOST}";
    if (address.starts_with(kHost))
        address.replace(0, kHost.size(), m_core->gameHostUrl());
    m_latencies.set(address, frames);
}

bool Simulator::command(const std::string& what, const nlohmann::json& c)
{
    if (what != "latency")
        return false;
    auto frames = std::int64_t(host::numberField(c, "frames", 1, double(Latencies::kMax), true,
                                                 "a whole number of frames from 1 to 2147483647"));
    std::string prefix = c.contains("address") ? host::textField(c, "address") : "";
    setLatency(prefix, frames);
    return true;
}

void Simulator::paceRequest(const std::shared_ptr<engine::HttpOperation>& operation)
{
    // Started in frame F, or between F and the next, it completes in frame F + latency.
    m_paced.push_back({operation, engine::mainQueue().generation(), m_framesRun + m_latencies.forUrl(operation->url())});
}

void Simulator::releaseDue(double realDeadline)
{
    // A process that ended took its requests with it.
    std::uint64_t generation = engine::mainQueue().generation();
    std::erase_if(m_paced, [generation](const PacedRequest& r) {
        return r.generation != generation || r.operation->isCancelled();
    });
    auto notDue = std::stable_partition(m_paced.begin(), m_paced.end(),
                                        [this](const PacedRequest& r) { return r.due <= m_framesRun; });
    std::vector<PacedRequest> due(std::make_move_iterator(m_paced.begin()), std::make_move_iterator(notDue));
    m_paced.erase(m_paced.begin(), notDue);

    // Bounded so that the sum fits the clock: an "until" may wait for ever.
    double wait = std::clamp(realDeadline - host::realNow(), 0.0, 86400.0);
    auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(wait));
    for (const PacedRequest& r : due) {
        if (!r.operation->isOut())
            continue;
        if (onAwait)
            onAwait(r.operation->url());
        // Past the deadline it completes whenever it comes.
        r.operation->waitBack(deadline);
    }
    // Behind the answers that came, in the order the requests started: each completion runs
    // in this frame's drain of the main queue, as a device's would in the frame it came.
    for (const PacedRequest& r : due)
        engine::mainQueue().postFor(r.generation, [operation = r.operation] { operation->release(); });
}

void Simulator::frame(double realDeadline)
{
    ++m_framesRun;
    // What a worker thread promised (a sandbox's answer from its own thread) is queued before
    // the frame runs: the trace must not depend on how quick the thread was.
    while (engine::HandBack::expected() > 0 && host::realNow() < realDeadline)
        engine::mainQueue().waitFor(std::chrono::milliseconds(5));
    releaseDue(realDeadline);
    m_clock.advance(kFrame);
    m_core->step();
}

} // namespace sim
