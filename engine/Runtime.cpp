/*
 * Advances the app one frame at a time: time, posted jobs, onStart, onUpdate, frame systems,
 * tasks, then queued destruction and scene loads. Components sit in a flat list of raw pointers
 * while objects hold the owning handles, so entries leave that list only in flushDestroyed(),
 * which keeps the swept objects alive meanwhile. Hooks and tasks can call back in at almost any
 * point; depth counters, "removed" and "cancelled" marks and pending lists put off changes that
 * would pull storage from under a running walk.
 */
#include "engine/Runtime.hpp"

#include "engine/MainQueue.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace engine {

namespace {
Runtime* s_current = nullptr;
}

Runtime::Runtime(const Clock& clock)
    : m_clock(clock)
    , m_lastClock(clock.now())
{
    s_current = this;
    // Jobs still queued for an earlier runtime are dropped here, before this one can drain them.
    mainQueue().newGeneration();
}

Runtime::~Runtime()
{
    // A killed process runs no hooks: coroutine frames and objects are freed as they are.
    for (auto& entry : m_tasks)
        if (entry.handle)
            entry.handle.destroy();
    m_tasks.clear();
    m_systems.clear();
    m_addedSystems.clear();
    m_components.clear();
    m_index.clear();
    m_roots.clear();
    // A newer runtime may have taken over already, and its pointer must stay.
    if (s_current == this)
        s_current = nullptr;
}

Runtime& Runtime::current()
{
    if (!s_current)
        throw std::logic_error("no runtime is running");
    return *s_current;
}

Runtime* Runtime::currentOrNull()
{
    return s_current;
}

Runtime& currentRuntime()
{
    return Runtime::current();
}

std::uint64_t currentFrame(Runtime& runtime)
{
    return runtime.time().frameCount;
}

void Runtime::frame()
{
    m_inFrame = true;
    double now = m_clock.now();
    // A clock that steps backwards gives a frame of zero length, so unscaled time never runs back.
    double dt = std::max(0.0, now - m_lastClock);
    m_lastClock = now;
    m_time.unscaledDeltaTime = dt;
    m_time.unscaledTime += dt;
    // The cap comes before the scale: with a maximum of 0.1 and a scale of 2, a 0.5 s stall moves
    // scaled time by 0.2, while unscaled time moves by the full 0.5.
    m_time.deltaTime = std::min(dt, m_time.maximumDeltaTime) * m_time.timeScale;
    m_time.time += m_time.deltaTime;
    ++m_time.frameCount;

    // Runs after the time update, so jobs see the new frame's time, and before the count below, so
    // components they add can start in this frame.
    mainQueue().drain();

    // Components added during the passes wait for the next frame.
    std::size_t count = m_components.size();
    // Hooks only queue destruction and the sweep comes after these passes, so the list can grow
    // but not shrink here. Each entry is read again by index because growth may move the storage.
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = m_components[i];
        if (!c->m_started && c->m_created && c->isActiveAndEnabled()) {
            c->m_started = true;
            c->onStart();
        }
    }
    // A separate pass, so every onStart of this frame has run before the first onUpdate. A
    // component enabled too late for the pass above is not started yet and is skipped.
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = m_components[i];
        if (c->m_started && c->isActiveAndEnabled())
            c->onUpdate();
    }

    runSystems();

    stepTasks();
    m_input.endFrame();
    flushDestroyed();
    applySceneLoad();
    m_inFrame = false;
}

Object* Runtime::find(const std::string& name) const
{
    std::function<Object*(Object&)> search = [&](Object& o) -> Object* {
        // An inactive object hides its whole subtree, even children whose own flag is active.
        if (!o.activeSelf() || o.isDestroyed())
            return nullptr;
        if (o.name() == name)
            return &o;
        for (auto& child : o.children())
            if (auto* found = search(*child))
                return found;
        return nullptr;
    };
    for (auto& root : m_roots)
        if (auto* found = search(*root))
            return found;
    return nullptr;
}

std::size_t Runtime::objectCount() const
{
    std::function<std::size_t(const Object&)> count = [&](const Object& o) {
        std::size_t n = 1;
        for (auto& child : o.children())
            n += count(*child);
        return n;
    };
    std::size_t n = 0;
    for (auto& root : m_roots)
        n += count(*root);
    return n;
}

void Runtime::registerScene(const std::string& name, std::function<void(Runtime&)> layout)
{
    m_scenes[name] = std::move(layout);
}

void Runtime::loadScene(const std::string& name)
{
    if (!hasScene(name))
        throw std::invalid_argument("scene not registered: " + name);
    // One slot only: of several requests before the load is applied, the last wins.
    m_pendingScene = name;
    m_sceneLoadPending = true;
}

void Runtime::loadSceneNow(const std::string& name)
{
    loadScene(name);
    // Inside a frame the request stays pending until the end of frame(), since hooks up the call
    // stack may belong to the objects it would free.
    if (!m_inFrame) {
        flushDestroyed();
        applySceneLoad();
    }
}

void Runtime::applySceneLoad()
{
    // A layout, hook or listener may ask for another scene, which the next turn loads. The flag is
    // cleared first so that such a request is not lost.
    while (m_sceneLoadPending) {
        m_sceneLoadPending = false;
        std::string name = m_pendingScene;
        auto roots = m_roots;
        for (auto& root : roots)
            if (!root->m_persistent)
                root->destroy();
        // The old scene's onDisable and onDestroy hooks run before the active name changes and
        // before the new layout builds anything.
        flushDestroyed();
        m_activeScene = name;
        // Copied, so the function being run survives if the layout registers the same name again.
        auto layout = m_scenes.at(name);
        buildDeferred([&] { layout(*this); });
        sceneLoaded.emit(name);
        flushDestroyed();
    }
}

void Runtime::buildDeferred(const std::function<void()>& build)
{
    // Builds may nest; only the outermost wakes components, so their hooks find the finished tree.
    // If a build throws, the depth is restored but nothing is woken.
    ++m_deferDepth;
    try {
        build();
    } catch (...) {
        --m_deferDepth;
        throw;
    }
    if (--m_deferDepth == 0)
        wakeAll();
}

void Runtime::wake(Component& c)
{
    if (c.isDestroyed() || !c.m_object->activeInHierarchy())
        return;
    if (!c.m_created) {
        // Set before the hook, so a wake from inside onCreate does not create it twice. Creation
        // does not depend on m_enabled: a disabled component on an active object still gets
        // onCreate.
        c.m_created = true;
        c.onCreate();
    }
    // Tested again because onCreate may have disabled the component or deactivated its object.
    if (c.m_enabled && c.m_object->activeInHierarchy())
        deliverEnable(c);
}

void Runtime::wakeAll()
{
    // By index: hooks may add components, which wake on their own.
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        Component* c = m_components[i];
        if (!c->m_created || (c->m_enabled && !c->m_enableSent))
            wake(*c);
    }
}

void Runtime::deliverEnable(Component& c)
{
    if (c.m_enableSent || c.isDestroyed())
        return;
    // Set before the hook so that re-entry cannot send it twice. This flag pairs the hooks:
    // onDisable goes out only after an onEnable.
    c.m_enableSent = true;
    c.onEnable();
}

void Runtime::deliverDisable(Component& c)
{
    if (!c.m_enableSent)
        return;
    c.m_enableSent = false;
    c.onDisable();
}

void Runtime::setPaused(bool paused)
{
    m_paused = paused;
    // A copy, as hooks may add components; those added meanwhile do not get this call.
    auto components = m_components;
    for (Component* c : components)
        if (c->m_created && c->isActiveAndEnabled())
            c->onPause(paused);
}

Runtime::SystemId Runtime::addFrameSystem(std::function<void()> step, std::function<double()> dueIn)
{
    SystemId id = ++m_nextSystemId;
    // Growing m_systems during a walk could move the step that is running, so additions wait in a
    // second list and first run on a later walk.
    auto& list = m_walkingSystems ? m_addedSystems : m_systems;
    list.push_back({id, std::move(step), std::move(dueIn)});
    return id;
}

double Runtime::nextDueIn() const
{
    // Work that is already queued needs a frame at once, whatever the timers say.
    if (mainQueue().pending() || m_sceneLoadPending || !m_destroyObjects.empty() || !m_destroyComponents.empty()
        || m_input.pending() || !m_addedSystems.empty())
        return 0;
    double due = std::numeric_limits<double>::infinity();
    for (const Component* c : m_components) {
        if (!c->m_created || c->isDestroyed() || !c->isActiveAndEnabled())
            continue;
        // It still waits for its onStart, which only a frame can deliver.
        if (!c->m_started)
            return 0;
        due = std::min(due, c->nextUpdateIn());
    }
    for (const FrameSystem& s : m_systems)
        if (!s.removed)
            due = std::min(due, s.dueIn ? s.dueIn() : 0.0);
    for (const TaskEntry& entry : m_tasks) {
        if (entry.cancelled || !entry.handle || entry.handle.done())
            continue;
        // The innermost task is the one waiting.
        Task::Handle waiting = entry.handle;
        while (waiting.promise().child)
            waiting = waiting.promise().child;
        const Task::Wait* wait = waiting.promise().wait;
        due = std::min(due, wait ? wait->dueIn(*this) : 0.0);
    }
    // The smallest answer wins: an idle component (infinity), a system due in 1.5 and a task due
    // in 0.25 give 0.25. Overdue work would be negative and becomes 0; with nothing due the result
    // is infinity.
    return std::max(0.0, due);
}

void Runtime::removeFrameSystem(SystemId id)
{
    // The step is released outside the lists: its captures' destructors may add or remove
    // systems themselves.
    std::function<void()> released;
    auto take = [&](std::vector<FrameSystem>& list, bool mark) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->id != id || it->removed)
                continue;
            if (mark) {
                it->removed = true;
                m_systemsRemoved = true;
            } else {
                released = std::move(it->step);
                list.erase(it);
            }
            return true;
        }
        return false;
    };
    // A walk may be running this very step: it is only marked and goes when the walk ends.
    if (!take(m_systems, m_walkingSystems > 0))
        take(m_addedSystems, false);
}

void Runtime::runSystems()
{
    ++m_walkingSystems;
    // Ends the walk even when a step throws out of the frame.
    struct WalkEnd {
        Runtime& rt;
        ~WalkEnd() { rt.endSystemWalk(); }
    } walkEnd{*this};
    // The list does not change size during a walk, so the index stays valid.
    for (std::size_t i = 0; i < m_systems.size(); ++i)
        if (!m_systems[i].removed)
            m_systems[i].step();
}

void Runtime::endSystemWalk()
{
    // Walks can nest, and an outer one still relies on its index, so only the last to end changes
    // the list.
    if (--m_walkingSystems > 0)
        return;
    std::vector<std::function<void()>> released;
    if (m_systemsRemoved) {
        m_systemsRemoved = false;
        for (auto& s : m_systems)
            if (s.removed)
                released.push_back(std::move(s.step));
        std::erase_if(m_systems, [](const FrameSystem& s) { return s.removed; });
    }
    if (!m_addedSystems.empty()) {
        std::move(m_addedSystems.begin(), m_addedSystems.end(), std::back_inserter(m_systems));
        m_addedSystems.clear();
    }
    // `released` goes last, outside any walk and after the lists are whole again.
}

void Runtime::adopt(std::shared_ptr<Object> root)
{
    m_roots.push_back(std::move(root));
}

void Runtime::indexComponent(Component* c)
{
    m_components.push_back(c);
    m_index[std::type_index(*c->m_type)].push_back(c);
}

void Runtime::queueDestroy(Object* object)
{
    // Held weakly: an object freed before the sweep is simply skipped there.
    m_destroyObjects.push_back(object->weak_from_this());
}

void Runtime::queueDestroy(Component* component)
{
    m_destroyComponents.push_back(component->weak_from_this());
}

void Runtime::flushDestroyed()
{
    // Taking an object or component out of its owner can drop its last owner, while the
    // registries below still point at it: the sweep keeps everything it took out alive until
    // it has finished with them.
    std::vector<std::shared_ptr<Component>> sweptComponents;
    std::vector<std::shared_ptr<Object>> sweptObjects;
    bool any = false;
    // onDisable and onDestroy may queue more, so the sweep repeats until both lists stay empty.
    // Each list is moved out before it is walked, because those hooks may append to it.
    while (!m_destroyObjects.empty() || !m_destroyComponents.empty()) {
        any = true;
        auto components = std::move(m_destroyComponents);
        m_destroyComponents.clear();
        for (auto& weak : components) {
            auto c = weak.lock();
            // The same component can be queued directly and also go with its object; the flag
            // keeps its hooks from running twice.
            if (!c || c->m_destroyed)
                continue;
            destroyComponent(*c);
            std::erase(c->m_object->m_components, c);
            sweptComponents.push_back(std::move(c));
        }

        auto objects = std::move(m_destroyObjects);
        m_destroyObjects.clear();
        for (auto& weak : objects) {
            auto object = weak.lock();
            if (!object || object->m_destroyed)
                continue;
            destroyTree(*object);
            auto& siblings = object->m_parent ? object->m_parent->m_children : m_roots;
            std::erase(siblings, object);
            sweptObjects.push_back(std::move(object));
        }
    }
    if (!any)
        return;
    // Reads a flag inside each component, so this must run before the swept handles are released.
    std::erase_if(m_components, [](Component* c) { return c->m_destroyed; });
    for (auto it = m_index.begin(); it != m_index.end();) {
        std::erase_if(it->second, [](Component* c) { return c->m_destroyed; });
        it = it->second.empty() ? m_index.erase(it) : std::next(it);
    }
}

void Runtime::destroyTree(Object& object)
{
    // Marked before any hook runs, so the hooks already see the object as destroyed. Its own
    // components go first, then its children; both lists are copied because hooks may change them.
    object.m_destroyQueued = true;
    auto components = object.m_components;
    for (auto& c : components)
        destroyComponent(*c);
    object.m_destroyed = true;
    auto children = object.m_children;
    for (auto& child : children)
        destroyTree(*child);
}

void Runtime::destroyComponent(Component& c)
{
    if (c.m_destroyed)
        return;
    // From here isDestroyed() holds, so setEnabled() in a hook sends nothing and startTask()
    // refuses. Tasks are stopped between onDisable and onDestroy, and a component that was never
    // created gets no onDestroy.
    c.m_destroyQueued = true;
    if (c.m_enableSent) {
        c.m_enableSent = false;
        c.onDisable();
    }
    stopTasksOf(&c);
    if (c.m_created)
        c.onDestroy();
    c.m_destroyed = true;
}

TaskId Runtime::startTask(Component& owner, Task task)
{
    // Takes the coroutine over from the Task, so from here each path must destroy it or list it in
    // m_tasks. The result is 0 when nothing was started; a task that finishes or throws in its
    // first step still returns its id.
    Task::Handle handle = task.release();
    if (!handle)
        return 0;
    if (owner.isDestroyed() || !owner.m_object->activeInHierarchy()) {
        handle.destroy();
        return 0;
    }
    TaskId id = ++m_nextTaskId;
    m_tasks.push_back({id, &owner, owner.weak_from_this(), handle});
    // While this count is above zero cleanupTasks() frees nothing, so a task may stop itself or
    // its owner during the step.
    ++m_runningTasks;
    bool finished = stepHandleFirst(handle);
    --m_runningTasks;
    if (finished) {
        // Found by id, since the first step may have started other tasks and moved the entries.
        for (auto& entry : m_tasks)
            if (entry.id == id)
                entry.cancelled = true;
        // Read before the cleanup below, which may destroy the promise that holds it.
        if (auto error = handle.promise().error)
            reportTaskError(error);
    }
    cleanupTasks();
    return id;
}

bool Runtime::stepHandleFirst(Task::Handle handle)
{
    handle.resume();
    return handle.done();
}

void Runtime::stopTask(TaskId id)
{
    // Only marks the entry; if a task is running, the coroutine is freed later, by the cleanup
    // that follows the last step.
    for (auto& entry : m_tasks)
        if (entry.id == id)
            entry.cancelled = true;
    cleanupTasks();
}

void Runtime::stopTasksOf(const Component* owner)
{
    for (auto& entry : m_tasks)
        if (entry.owner == owner)
            entry.cancelled = true;
    cleanupTasks();
}

void Runtime::cleanupTasks()
{
    // A running coroutine cannot be destroyed from inside itself: wait until none runs.
    if (m_steppingTasks || m_runningTasks)
        return;
    std::erase_if(m_tasks, [](TaskEntry& entry) {
        if (!entry.cancelled)
            return false;
        if (entry.handle)
            entry.handle.destroy();
        return true;
    });
}

void Runtime::stepTasks()
{
    m_steppingTasks = true;
    // The size is read on each turn, so tasks started during the walk are reached too; the
    // suspendedFrame test in stepHandle() holds back a wait begun in this frame.
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        TaskEntry& entry = m_tasks[i];
        if (entry.cancelled)
            continue;
        // The weak handle is tested first, because the raw owner pointer may dangle once it has
        // expired. An inactive object ends its tasks for good: they do not resume when it is
        // activated again.
        if (entry.alive.expired() || entry.owner->isDestroyed() || !entry.owner->m_object->activeInHierarchy()) {
            entry.cancelled = true;
            continue;
        }
        // The step may start tasks, which moves the entries: keep only what is needed after it.
        TaskId id = entry.id;
        Task::Handle handle = entry.handle;
        ++m_runningTasks;
        bool finished = false;
        std::exception_ptr error;
        finished = stepHandle(handle);
        --m_runningTasks;
        if (finished) {
            error = handle.promise().error;
            for (auto& e : m_tasks)
                if (e.id == id)
                    e.cancelled = true;
            if (error)
                reportTaskError(error);
        }
    }
    m_steppingTasks = false;
    cleanupTasks();
}

bool Runtime::stepHandle(Task::Handle handle)
{
    auto& promise = handle.promise();
    if (handle.done())
        return true;
    // Only the innermost task waits, so the step goes down to it first. When a child finishes, its
    // parent resumes in the same frame; until then the parent stays suspended.
    if (promise.child) {
        if (!stepHandle(promise.child))
            return false;
        promise.child = {};
    } else {
        if (!promise.wait)
            return false;
        // A wait begun in frame 10 is first tested in frame 11, so even one that is ready at once
        // costs a frame.
        if (promise.wait->suspendedFrame >= m_time.frameCount)
            return false;
        if (!promise.wait->ready(*this))
            return false;
        // Cleared before resuming, because the coroutine may set its next wait during the resume.
        promise.wait = nullptr;
    }
    handle.resume();
    return handle.done();
}

void Runtime::reportTaskError(std::exception_ptr error)
{
    // Without a handler the error is dropped and the task just ends; the frame goes on either way,
    // unless the handler itself throws.
    if (onTaskError)
        onTaskError(error);
}

} // namespace engine
