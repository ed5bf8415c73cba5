/*
 * Finds how many frames a request takes by the longest address prefix that matches it, and parses
 * the option text that supplies one such entry.
 */
#include "hosts/sim/Latency.hpp"

#include <stdexcept>

namespace sim {

void Latencies::set(const std::string& prefix, std::int64_t frames)
{
    if (prefix.empty())
        m_default = frames;
    else
        m_byPrefix[prefix] = frames;
}

std::int64_t Latencies::forUrl(const std::string& url) const
{
    std::int64_t frames = m_default;
    std::size_t longest = 0;
    // With entries for "ab" and "abc", the text "abcd" takes the frames of "abc", in whatever
    // order the map yields the two.
    for (const auto& [prefix, latency] : m_byPrefix)
        if (prefix.size() > longest && url.starts_with(prefix)) {
            longest = prefix.size();
            frames = latency;
        }
    return frames;
}

std::pair<std::string, std::int64_t> parseLatency(const std::string& text)
{
    // An address may hold "=" itself; the frames come after the last one.
    auto eq = text.rfind('=');
    std::string prefix = eq == std::string::npos ? "" : text.substr(0, eq);
    std::string number = eq == std::string::npos ? text : text.substr(eq + 1);
    // Ten digits reach at most 9999999999, so std::stoll cannot overflow before the range check
    // refuses the number.
    bool digits = !number.empty() && number.size() <= 10 && number.find_first_not_of("0123456789") == std::string::npos;
    std::int64_t frames = digits ? std::stoll(number) : 0;
    if (!digits || frames < 1 || frames > Latencies::kMax || (eq != std::string::npos && prefix.empty()))
        throw std::invalid_argument("--latency takes FRAMES or ADDRESS=FRAMES, FRAMES a whole number from 1 to 2147483647");
    return {prefix, frames};
}

} // namespace sim
