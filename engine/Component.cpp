/*
 * Changes to a component's state are recorded here in its own flags, then passed through the
 * owning object to its Runtime, which sends the hooks, runs the tasks and carries out destruction
 * later.
 */
#include "engine/Component.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

#include <limits>

namespace engine {

Runtime& Component::runtime() const
{
    return m_object->runtime();
}

double Component::nextUpdateIn() const
{
    return m_updates ? 0 : std::numeric_limits<double>::infinity();
}

void Component::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (isDestroyed() || !m_object->activeInHierarchy())
        return;
    Runtime& rt = runtime();
    if (enabled) {
        // While a deferred build is open only the flag changes; wakeAll sends the hooks when the
        // outermost build ends.
        if (!rt.m_deferDepth)
            rt.wake(*this);
    } else {
        rt.deliverDisable(*this);
    }
}

bool Component::isActiveAndEnabled() const
{
    return m_enabled && !isDestroyed() && m_object->activeInHierarchy();
}

TaskId Component::startTask(Task task)
{
    return runtime().startTask(*this, std::move(task));
}

void Component::stopTask(TaskId id)
{
    runtime().stopTask(id);
}

void Component::stopAllTasks()
{
    runtime().stopTasksOf(this);
}

void Component::destroy()
{
    if (isDestroyed())
        return;
    // Set at once, so isDestroyed() already holds and a second call queues nothing.
    m_destroyQueued = true;
    runtime().queueDestroy(this);
}

} // namespace engine
