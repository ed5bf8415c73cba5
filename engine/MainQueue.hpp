#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

// Closures that worker threads hand back to the main thread. The frame loop drains the
// queue at the start of every frame; nothing posted runs inside the call that posts it.
//
// A new process (Runtime) starts a new generation: jobs posted for an older generation are
// dropped, so a worker that outlives its process never calls into the next one.
class MainQueue {
public:
    using Job = std::function<void()>;

    // Safe from any thread. The job belongs to the generation current at the call.
    void post(Job job);
    // Safe from any thread: a job for the given generation, dropped if that has passed.
    void postFor(std::uint64_t generation, Job job);

    // Main thread only: runs every job posted before the call, in posting order. Jobs that
    // those jobs post wait for the next drain. Returns how many ran.
    std::size_t drain();

    // Blocks until a job is pending or the time-out passes; for hosts that idle between frames.
    bool waitFor(std::chrono::milliseconds timeout);

    std::size_t pending() const;

    // Called after every post, on the posting thread, for a host whose loop sleeps until woken
    // (a wake-up of its event loop, which must be safe from any thread). Null: none.
    using WakeUp = void (*)(void* data);
    void setWakeUp(WakeUp wake, void* data);

    std::uint64_t generation() const;
    // Drops every pending job and starts a new generation.
    void newGeneration();

private:
    struct Entry {
        std::uint64_t generation;
        Job job;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Entry> m_jobs;
    // Main thread only: the buffer of the last drain, handed back to m_jobs by the next one so
    // that posting does not allocate a new list every frame.
    std::vector<Entry> m_spare;
    std::uint64_t m_generation = 1;
    WakeUp m_wake = nullptr;
    void* m_wakeData = nullptr;
};

// The one queue of this OS process.
MainQueue& mainQueue();

} // namespace engine
