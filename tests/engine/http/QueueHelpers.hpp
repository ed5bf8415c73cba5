#pragma once

#include "engine/MainQueue.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace engine::test {

// Drains the main queue on the calling thread until done() holds. The bound only keeps a
// broken test from hanging.
inline bool drainUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        mainQueue().waitFor(std::chrono::milliseconds(20));
        mainQueue().drain();
    }
    return true;
}

// Waits, without draining, until a worker has posted a job.
inline bool waitUntilPosted(std::chrono::seconds bound = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (mainQueue().pending() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        mainQueue().waitFor(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits, without draining, until done() holds, for state that worker threads change.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace engine::test
