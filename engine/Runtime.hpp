#pragma once

#include "engine/Application.hpp"
#include "engine/Clock.hpp"
#include "engine/Object.hpp"
#include "engine/Resources.hpp"
#include "engine/Signal.hpp"
#include "engine/Task.hpp"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {

struct Time {
    double time = 0;               // scaled game time since the start
    double deltaTime = 0;          // scaled, at most maximumDeltaTime
    double unscaledTime = 0;
    double unscaledDeltaTime = 0;
    double timeScale = 1;
    double maximumDeltaTime = 1.0 / 3.0;
    std::uint64_t frameCount = 0;
};

// One running process of the app: its objects, scenes, time, tasks and device facts. Its
// construction is a process start (it becomes the current runtime and drops the work of
// any earlier one); its destruction is the process being killed: no hook runs.
class Runtime {
public:
    explicit Runtime(const Clock& clock);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static Runtime& current();
    static Runtime* currentOrNull();

    // One frame: time, main-thread queue, starts and updates, frame systems, tasks, then the
    // queued destructions and scene load.
    void frame();

    const Time& time() const { return m_time; }
    void setTimeScale(double scale) { m_time.timeScale = scale; }

    // Objects.
    const std::vector<std::shared_ptr<Object>>& roots() const { return m_roots; }
    // The first component of type T (as added) on an active object, in creation order.
    template<typename T>
    T* findFirst() const
    {
        auto it = m_index.find(std::type_index(typeid(T)));
        if (it == m_index.end())
            return nullptr;
        for (Component* c : it->second)
            if (!c->m_destroyQueued && c->object().activeInHierarchy())
                return static_cast<T*>(c);
        return nullptr;
    }
    // The first active object with that name, depth first over the roots.
    Object* find(const std::string& name) const;

    // Scenes: a layout function builds a scene's objects. A load happens at the end of the
    // frame: every object that is not persistent goes, then the layout runs.
    void registerScene(const std::string& name, std::function<void(Runtime&)> layout);
    bool hasScene(const std::string& name) const { return m_scenes.contains(name); }
    void loadScene(const std::string& name);
    // Loads at once; for hosts starting the first scene outside a frame.
    void loadSceneNow(const std::string& name);
    const std::string& activeSceneName() const { return m_activeScene; }
    Signal<const std::string&> sceneLoaded;

    // Runs build with the creation hooks held back, then delivers onCreate and onEnable to
    // everything it made, in creation order: a scene's or a template's components see their
    // siblings already in place, as after a load.
    void buildDeferred(const std::function<void()>& build);

    // The app went to the background (true) or came back (false).
    void setPaused(bool paused);
    bool paused() const { return m_paused; }

    Application& app() { return m_app; }
    Screen& screen() { return m_screen; }
    Device& device() { return m_device; }
    Input& input() { return m_input; }
    Resources& resources() { return m_resources; }

    // Work that runs every frame after the updates, such as tweens. Ids remove them. One added
    // during a frame runs from the next frame; one removed during a frame is skipped if it has
    // not run yet and released after the frame's systems have run.
    // dueIn says, as Component::nextUpdateIn does, when the step next has work; without it the
    // step needs every frame.
    using SystemId = std::uint64_t;
    SystemId addFrameSystem(std::function<void()> step, std::function<double()> dueIn = {});
    void removeFrameSystem(SystemId id);

    // An error that escaped a task; the task has ended. Empty: ignored.
    std::function<void(std::exception_ptr)> onTaskError;

    // Seconds from the last frame's clock reading until a frame has work: 0 for the next frame,
    // infinity when nothing is due until something from outside (a job posted to the main
    // queue, input, a call into the app) gives it some. The frames in between change nothing,
    // so a host may skip them; it runs a frame after anything from outside as it would anyway.
    double nextDueIn() const;
    // The clock reading of the last frame (or of the start).
    double lastFrameClock() const { return m_lastClock; }

    std::size_t taskCount() const { return m_tasks.size(); }
    std::size_t objectCount() const;

private:
    friend class Object;
    friend class Component;

    struct TaskEntry {
        TaskId id;
        Component* owner;
        std::weak_ptr<Component> alive;
        Task::Handle handle;
        bool cancelled = false;
    };

    void adopt(std::shared_ptr<Object> root);
    void indexComponent(Component* c);
    void queueDestroy(Object* object);
    void queueDestroy(Component* component);
    void flushDestroyed();
    void destroyTree(Object& object);
    void destroyComponent(Component& component);
    void applySceneLoad();
    TaskId startTask(Component& owner, Task task);
    void stopTasksOf(const Component* owner);
    void stopTask(TaskId id);
    void stepTasks();
    bool stepHandle(Task::Handle handle);
    bool stepHandleFirst(Task::Handle handle);
    void reportTaskError(std::exception_ptr error);
    void wake(Component& c);
    void wakeAll();
    void cleanupTasks();
    void deliverEnable(Component& c);
    void deliverDisable(Component& c);
    void runSystems();
    void endSystemWalk();

    const Clock& m_clock;
    double m_lastClock;
    Time m_time;
    bool m_paused = false;

    std::vector<std::shared_ptr<Object>> m_roots;
    std::vector<Component*> m_components; // creation order
    std::unordered_map<std::type_index, std::vector<Component*>> m_index;
    std::vector<std::weak_ptr<Object>> m_destroyObjects;
    std::vector<std::weak_ptr<Component>> m_destroyComponents;

    std::map<std::string, std::function<void(Runtime&)>> m_scenes;
    std::string m_activeScene;
    std::string m_pendingScene;
    bool m_sceneLoadPending = false;

    std::vector<TaskEntry> m_tasks;
    TaskId m_nextTaskId = 0;
    bool m_steppingTasks = false;
    int m_runningTasks = 0;
    int m_deferDepth = 0;
    bool m_inFrame = false;

    struct FrameSystem {
        SystemId id;
        std::function<void()> step;
        std::function<double()> dueIn;
        bool removed = false;
    };
    // Walked in place: while a walk runs, additions wait in m_addedSystems (so no running step
    // moves) and removals only mark their entry.
    std::vector<FrameSystem> m_systems;
    std::vector<FrameSystem> m_addedSystems;
    int m_walkingSystems = 0;
    bool m_systemsRemoved = false;
    SystemId m_nextSystemId = 0;

    Application m_app;
    Screen m_screen;
    Device m_device;
    Input m_input;
    Resources m_resources;
};

} // namespace engine
