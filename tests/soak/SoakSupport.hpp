#pragma once

#include "soak/PurchaseRun.hpp"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace soak {

// The fields of a run's report line, "-" read as an empty text.
inline std::vector<std::string> lineWords(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w == "-" ? "" : w);
    return out;
}

inline std::string inQuotes(const std::string& ticket)
{
    return "'" + ticket + "'";
}

// A whole number from the environment (VANTREL_SOAK_SEED, _ROUNDS, _TRACE), or the fallback.
inline std::uint64_t fromEnv(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    return std::strtoull(text, nullptr, 10);
}

inline std::string describe(const KillPlan& kill)
{
    std::ostringstream out;
    out << "kill at '" << kill.step << "' #" << kill.occurrence;
    if (kill.exact)
        out << ", exact";
    else
        out << ", " << kill.delayMicros << " us after it";
    return out.str();
}

// What a failed round says: where it was killed, what broke, how to replay it (with the
// further settings in `replay`) and the run's last lines.
template<typename Lines>
std::string failure(std::uint64_t seed, int round, const KillPlan& kill, const Lines& lines, const std::string& violation,
    const std::string& replay = "")
{
    std::ostringstream out;
    out << "round " << round << " (" << describe(kill) << "): " << violation << "\nreplay with VANTREL_SOAK_SEED="
        << seed << " VANTREL_SOAK_ROUNDS=" << round + 1 << replay << "\nthe run's last lines:";
    for (const std::string& line : lines)
        out << "\n  " << line;
    return out.str();
}

} // namespace soak
