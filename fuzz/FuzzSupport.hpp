#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::fuzz {

inline std::string_view textOf(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// A property of the code under test that the input broke: say which, then stop, so libFuzzer
// keeps the input as a crash.
[[noreturn]] inline void broken(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// The JSON writer refuses bytes that are not UTF-8, which is the check wanted.
inline bool isUtf8(std::string_view text)
{
    try {
        (void)nlohmann::json(std::string(text)).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Every HTTP request of the app that is not for this machine goes to a closed local port
// instead: a fuzz input may name any address, and no traffic may leave the machine.
inline void keepRequestsOnThisMachine()
{
    for (const char* name : {"all_proxy", "http_proxy", "https_proxy"})
        setenv(name, "http://127.0.0.1:9", 1);
    setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
}

// The first `most` lines of the input.
inline std::vector<std::string> linesOf(std::string_view text, std::size_t most)
{
    std::vector<std::string> lines;
    while (!text.empty() && lines.size() < most) {
        std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Splits the input at the first count - 1 zero bytes; missing parts are empty.
template<std::size_t count>
std::array<std::string, count> partsOf(std::string_view text)
{
    std::array<std::string, count> parts;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t end = i + 1 < count ? text.find('\0') : std::string_view::npos;
        parts[i] = std::string(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

} // namespace vantrel::fuzz
