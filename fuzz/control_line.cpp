// Lines of the control protocol into the simulator: every line gets its effect or one error
// event, every event is written as valid JSON text, and the simulator goes on.
#include "FuzzSupport.hpp"

#include "hosts/sim/Simulator.hpp"

using namespace vantrel::fuzz;
using Json = nlohmann::json;

namespace {

int g_errors = 0;

// Made once and never destroyed: libFuzzer ends the process with exit(), after the registries
// that the simulator's views leave at their end have gone.
sim::Simulator& simulator()
{
    static const bool local = (keepRequestsOnThisMachine(), true);
    (void)local;
    static sim::Simulator& instance = *new sim::Simulator(sim::Options{}, [](const Json& event) {
        try {
            (void)event.dump();
        } catch (const Json::exception&) {
            broken("every event is written as JSON text");
        }
        if (event.value("ev", "") == "error")
            ++g_errors;
    });
    return instance;
}

// Deeper than the simulator takes is left to it; the harness must not recurse into it either.
bool shallow(std::string_view line)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > 32)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// Scripts may ask for hours of frames, long waits or latencies, and may end the simulator; a
// fuzz input gets a few frames, short waits and latencies, and no exit.
void keepShort(Json& command)
{
    auto clamp = [&](const char* field, double most) {
        auto it = command.find(field);
        if (it != command.end() && it->is_number() && it->get<double>() > most)
            *it = most;
    };
    clamp("n", 30);
    clamp("s", 0.5);
    clamp("timeout", 0.05);
    clamp("frames", 30);
    if (command.value("do", Json()) == "until" && !command.contains("timeout"))
        command["timeout"] = 0.05;
    if (command.value("do", Json()) == "exit")
        command["do"] = "state";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    sim::Simulator& sim = simulator();
    for (std::string& line : linesOf(textOf(data, size), 8)) {
        if (isUtf8(line) && shallow(line)) {
            Json command = Json::parse(line, nullptr, false);
            if (command.is_object()) {
                keepShort(command);
                line = command.dump();
            }
        }
        g_errors = 0;
        if (!sim.handleLine(line))
            broken("only an exit ends the simulator");
        if (g_errors > 1)
            broken("a line gets at most one error");
    }
    return 0;
}
