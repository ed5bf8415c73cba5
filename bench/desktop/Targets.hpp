#pragma once

// The closing table of vantrel_desktop_bench: each benchmark adds its lines against its
// targets, and main prints them after the runs. Reported, never enforced.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace benchsupport {

inline std::vector<std::string>& targetLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline const char* met(bool ok)
{
    return ok ? "met" : "NOT met";
}

[[gnu::format(printf, 1, 2)]] inline void addTargetLine(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    targetLines().emplace_back(line);
}

} // namespace benchsupport
