#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Runtime;

// A frame task: a coroutine run by the runtime on the main thread. Inside it, co_await one
// of the waits below (or another Task, which runs to its end first). Start it with
// Component::startTask; it lives no longer than that component.
class Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    // A suspension point: the runtime asks ready() once per frame, never in the frame in
    // which the task suspended.
    struct Wait {
        virtual ~Wait() = default;
        virtual bool ready(Runtime& runtime) = 0;
        // Seconds of unscaled time from the last frame until ready() may turn true: 0 (asked
        // every frame) unless the wait knows better.
        virtual double dueIn(const Runtime& runtime) const;
        std::uint64_t suspendedFrame = 0;
    };

    struct promise_type {
        Wait* wait = nullptr;
        Handle child;
        std::exception_ptr error;

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Task() = default;
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    Handle release() { return std::exchange(m_handle, {}); }
    bool valid() const { return bool(m_handle); }

    // Awaiting a Task runs it in place of the awaiting one until it ends; its error, if any,
    // is rethrown in the awaiting task.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Handle parent);
    void await_resume();

private:
    explicit Task(Handle handle) : m_handle(handle) {}
    void reset()
    {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }

    Handle m_handle;
    std::exception_ptr m_childError;
};

// Records the wait in the promise; the awaiter object itself lives in the coroutine frame.
template<typename Derived>
struct WaitAwaiter : Task::Wait {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle handle);
    void await_resume() const noexcept {}
};

std::uint64_t currentFrame(Runtime& runtime);
Runtime& currentRuntime();

template<typename Derived>
void WaitAwaiter<Derived>::await_suspend(Task::Handle handle)
{
    suspendedFrame = currentFrame(currentRuntime());
    handle.promise().wait = this;
}

// Seconds of scaled game time: a time scale of 0 holds it.
struct WaitSeconds : WaitAwaiter<WaitSeconds> {
    explicit WaitSeconds(double seconds);
    bool ready(Runtime& runtime) override;
    double dueIn(const Runtime& runtime) const override;
    double until;
};

// The condition is tested once per frame from the next frame on.
struct WaitUntil : WaitAwaiter<WaitUntil> {
    explicit WaitUntil(std::function<bool()> condition) : condition(std::move(condition)) {}
    bool ready(Runtime&) override { return condition(); }
    std::function<bool()> condition;
};

struct NextFrame : WaitAwaiter<NextFrame> {
    bool ready(Runtime&) override { return true; }
};

// Any operation that completes later: an object with isDone(), and either response() or
// result() for the value the co_await gives.
template<typename Op>
struct WaitFor : Task::Wait {
    explicit WaitFor(std::shared_ptr<Op> op) : op(std::move(op)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle handle)
    {
        suspendedFrame = currentFrame(currentRuntime());
        handle.promise().wait = this;
    }
    decltype(auto) await_resume() const
    {
        if constexpr (requires { op->response(); })
            return op->response();
        else if constexpr (requires { op->result(); })
            return op->result();
    }
    bool ready(Runtime&) override { return op->isDone(); }
    std::shared_ptr<Op> op;
};

template<typename Op>
WaitFor<Op> awaitOp(std::shared_ptr<Op> op)
{
    return WaitFor<Op>(std::move(op));
}

// The simplest operation that completes later: one value, set once on the main thread.
template<typename T>
class Operation {
public:
    bool isDone() const { return m_done; }
    const T& result() const { return m_value; }
    void complete(T value)
    {
        if (m_done)
            return;
        m_value = std::move(value);
        m_done = true;
    }

private:
    bool m_done = false;
    T m_value{};
};

} // namespace engine
