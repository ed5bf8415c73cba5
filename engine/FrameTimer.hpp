#pragma once

#include <functional>
#include <memory>

namespace engine {

// Callbacks on the running process's unscaled frame time, so a manual clock drives them
// exactly. A callback runs once its delay has passed, at the earliest on the frame after the
// call. Callbacks belong to the process running at the call and die with it, and with their
// FrameTimer. One that throws ends only itself (reported through Runtime::onTaskError): the
// others due that frame still run, and the frame goes on.
class FrameTimer {
public:
    FrameTimer() = default;
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    // Needs a running engine::Runtime.
    void later(double seconds, std::function<void()> fn);
    void nextFrame(std::function<void()> fn) { later(0, std::move(fn)); }
    // Drops every callback of this timer that has not run yet.
    void cancelAll() { m_token = std::make_shared<char>(0); }

private:
    std::shared_ptr<char> m_token = std::make_shared<char>(0);
};

} // namespace engine
