#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace engine {

class Object;
class Runtime;
class Task;

using TaskId = std::uint64_t;

// Behaviour attached to an Object. The engine calls the hooks in this order: onCreate when
// the component is added to an active object (or when its object first becomes active),
// onEnable, onStart before its first update, onUpdate every frame, onPause when the app goes
// to the background and comes back, onDisable and onDestroy at the end.
class Component : public std::enable_shared_from_this<Component> {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    Object& object() const { return *m_object; }
    Runtime& runtime() const;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Enabled, on an object active in the hierarchy, and not destroyed.
    bool isActiveAndEnabled() const;
    bool isDestroyed() const { return m_destroyed || m_destroyQueued; }

    template<typename T>
    T* getComponent() const;

    // Runs the task at once until its first wait; it then resumes once per frame while this
    // component lives and its object is active. It never resumes after this component dies.
    TaskId startTask(Task task);
    void stopTask(TaskId id);
    void stopAllTasks();

    // Destroys this component at the end of the frame.
    void destroy();

    // Seconds of unscaled time from the last frame until onUpdate next has something to do: 0
    // for every frame, infinity when only something from outside (input, a posted job, a call
    // into the app) can give it work. A host with nothing due may skip the frames in between.
    // One that overrides onUpdate is taken to need every frame unless it says otherwise.
    virtual double nextUpdateIn() const;

protected:
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onStart() {}
    virtual void onUpdate() { m_updates = false; }
    virtual void onPause(bool paused) { (void)paused; }
    virtual void onDestroy() {}

private:
    friend class Object;
    friend class Runtime;

    Object* m_object = nullptr;
    const std::type_info* m_type = nullptr; // the type it was added as, for the runtime's index
    bool m_enabled = true;
    bool m_created = false;
    bool m_enableSent = false; // onEnable delivered and not yet matched by onDisable
    bool m_started = false;
    bool m_destroyed = false;
    bool m_destroyQueued = false;
    bool m_updates = true; // false once the empty onUpdate above has run: it needs no frames
};

// A callback bound to a component that may die first: it calls fn(component, args...) while
// the component lives, and does nothing once it is destroyed or queued for it. It holds only a
// weak handle. fn may be a member function: whileAlive(*this, &Scene::onMessage).
template<typename C, typename Fn>
auto whileAlive(C& component, Fn fn)
{
    return [owner = std::weak_ptr<Component>(component.weak_from_this()), fn = std::move(fn)](auto&&... args) {
        auto alive = owner.lock();
        if (alive && !alive->isDestroyed())
            std::invoke(fn, static_cast<C&>(*alive), std::forward<decltype(args)>(args)...);
    };
}

} // namespace engine
