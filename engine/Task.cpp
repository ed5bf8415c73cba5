#include "engine/Task.hpp"

#include "engine/Runtime.hpp"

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

WaitSeconds::WaitSeconds(double seconds)
    : until(currentRuntime().time().time + seconds)
{
}

bool WaitSeconds::ready(Runtime& runtime)
{
    // A small tolerance so that whole frames add up to the wait they were meant to cover.
    return runtime.time().time + 1e-9 >= until;
}

} // namespace engine
