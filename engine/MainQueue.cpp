/*
 * Jobs gather in one list under the mutex, and the main thread takes the whole list in one swap
 * and runs it unlocked. Each entry carries a generation number, and starting a new generation
 * empties the list.
 */
#include "engine/MainQueue.hpp"

namespace engine {

void MainQueue::post(Job job)
{
    WakeUp wake;
    void* data;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({m_generation, std::move(job)});
        wake = m_wake;
        data = m_wakeData;
    }
    // Signalled with the mutex free, so the wake-up callback may itself call into the queue.
    m_cv.notify_all();
    if (wake)
        wake(data);
}

void MainQueue::postFor(std::uint64_t generation, Job job)
{
    WakeUp wake;
    void* data;
    {
        std::lock_guard lock(m_mutex);
        // Tested under the lock that newGeneration() takes, so the generation cannot change
        // between the test and the push.
        if (generation != m_generation)
            return;
        m_jobs.push_back({generation, std::move(job)});
        wake = m_wake;
        data = m_wakeData;
    }
    m_cv.notify_all();
    if (wake)
        wake(data);
}

void MainQueue::setWakeUp(WakeUp wake, void* data)
{
    std::lock_guard lock(m_mutex);
    m_wake = wake;
    m_wakeData = data;
}

std::size_t MainQueue::drain()
{
    std::vector<Entry> jobs = std::move(m_spare);
    jobs.clear();
    std::uint64_t current;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
        current = m_generation;
    }
    std::size_t ran = 0;
    for (auto& entry : jobs) {
        if (entry.generation != current)
            continue;
        entry.job();
        ++ran;
    }
    // Cleared first: a job's captures may post, or drain from inside a frame.
    jobs.clear();
    // The move above left m_spare without a buffer, unless a nested drain has refilled it; the
    // larger one is kept.
    if (m_spare.capacity() < jobs.capacity())
        m_spare = std::move(jobs);
    return ran;
}

bool MainQueue::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns at once when a job is already queued, and spurious wake-ups do not end the wait.
    return m_cv.wait_for(lock, timeout, [this] { return !m_jobs.empty(); });
}

std::size_t MainQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

std::uint64_t MainQueue::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void MainQueue::newGeneration()
{
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_jobs);
        ++m_generation;
    }
    // Dropped closures are destroyed outside the lock: their captures may post again.
}

MainQueue& mainQueue()
{
    static MainQueue queue;
    return queue;
}

} // namespace engine
