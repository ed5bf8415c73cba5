#pragma once

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// The children of a process, from /proc.
inline std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid == parent)
            out.push_back(pid_t(std::stoi(name)));
    }
    return out;
}

inline std::string commandOf(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Kills the page processes that a UI process started, with SIGKILL, as a crash ends them;
// how many there were.
inline int killWebProcesses(pid_t ui)
{
    int killed = 0;
    for (pid_t child : childrenOf(ui))
        if (commandOf(child).find("WebKitWebProces") != std::string::npos)
            killed += ::kill(child, SIGKILL) == 0;
    return killed;
}

} // namespace testsupport
