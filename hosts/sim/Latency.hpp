#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace sim {

// How many frames an HTTP request of the app takes in game time, by address.
class Latencies {
public:
    // About what a request to a nearby server takes on a phone: 50 ms.
    static constexpr std::int64_t kDefault = 3;
    static constexpr std::int64_t kMax = 2147483647;

    // Requests to addresses that start with prefix take frames; "" sets the default.
    void set(const std::string& prefix, std::int64_t frames);
    // The frames of the longest prefix that url starts with, or the default.
    std::int64_t forUrl(const std::string& url) const;

private:
    std::int64_t m_default = kDefault;
    std::map<std::string, std::int64_t> m_byPrefix;
};

// "FRAMES" or "PREFIX=FRAMES", as --latency takes it: the prefix ("" for the default) and the
// frames. Throws std::invalid_argument saying what it takes.
std::pair<std::string, std::int64_t> parseLatency(const std::string& text);

} // namespace sim
