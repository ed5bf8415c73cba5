#include "engine/Task.hpp"

#include "engine/Runtime.hpp"

#include <algorithm>
#include <limits>

namespace engine {

bool Task::await_suspend(Handle parent)
{
    m_handle.resume();
    if (m_handle.done())
        return false;
    parent.promise().child = m_handle;
    return true;
}

void Task::await_resume()
{
    if (m_handle && m_handle.promise().error)
        std::rethrow_exception(m_handle.promise().error);
}

double Task::Wait::dueIn(const Runtime&) const
{
    return 0;
}

WaitSeconds::WaitSeconds(double seconds)
    : until(currentRuntime().time().time + seconds)
{
}

bool WaitSeconds::ready(Runtime& runtime)
{
    // A small tolerance so that whole frames add up to the wait they were meant to cover.
    return runtime.time().time + 1e-9 >= until;
}

double WaitSeconds::dueIn(const Runtime& runtime) const
{
    const Time& time = runtime.time();
    if (time.timeScale <= 0)
        return std::numeric_limits<double>::infinity(); // held until the scale changes
    // Game time moves at most maximumDeltaTime a frame: a longer gap would stretch the wait.
    double left = (until - time.time) / time.timeScale;
    return std::clamp(left, 0.0, time.maximumDeltaTime);
}

} // namespace engine
