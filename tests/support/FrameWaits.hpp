#pragma once

// For test loops that run frames until something happens: they wait on real time only while
// work from another thread can still come, and otherwise run the next frame at once.
#include "engine/HandBack.hpp"
#include "engine/MainQueue.hpp"
#include "engine/http/Http.hpp"

#include <chrono>

namespace testsupport {

// Nothing is queued yet, but a request is out or a worker has promised to post.
inline bool handBackAwaited()
{
    return engine::mainQueue().pending() == 0 && (engine::httpRequestsOut() > 0 || engine::HandBack::expected() > 0);
}

// Waits up to `slice` for a worker's hand-back, only while one is awaited.
inline void awaitHandBack(std::chrono::milliseconds slice = std::chrono::milliseconds(2))
{
    if (handBackAwaited())
        engine::mainQueue().waitFor(slice);
}

} // namespace testsupport
