/*
 * Runs the simulator as a command-line program, with commands on standard input and events on
 * standard output. Bad options exit with 2 and an exception while running with 1; otherwise the
 * script's own status is returned.
 */
#include "hosts/common/PrettyPrinter.hpp"
#include "hosts/sim/Simulator.hpp"

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help wins over invalid options, since this runs before they are parsed.
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << sim::usage();
            return 0;
        }
    sim::Options options;
    try {
        options = sim::parseOptions(args);
    } catch (const std::exception& e) {
        std::cerr << "vantrel-sim: " << e.what() << "\n";
        return 2;
    }
    // Must outlive the simulator, whose two callbacks hold a reference to it.
    host::EventWriter writer(std::cout, options.pretty);
    int status = 0;
    try {
        sim::Simulator simulator(
            options, [&writer](const host::ControlEvent& event) { writer.write(event); }, [&writer] { writer.flush(); });
        // Someone started it by hand: say what it waits for.
        if (isatty(STDIN_FILENO))
            std::cerr << "vantrel-sim: reading JSON commands from standard input; see hosts/sim/README.md\n";
        status = simulator.run(std::cin);
    } catch (const std::exception& e) {
        std::cerr << "vantrel-sim: " << e.what() << "\n";
        return 1;
    }
    return status;
}
