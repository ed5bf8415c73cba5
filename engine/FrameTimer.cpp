#include "engine/FrameTimer.hpp"

#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace engine {

namespace {

struct Timers {
    struct Timer {
        double due;
        std::uint64_t frame;
        std::weak_ptr<char> owner;
        std::function<void()> fn;
    };
    std::vector<Timer> pending;
    // The buffer of the last frame's due list, kept so a frame with callbacks due does not
    // allocate one.
    std::vector<Timer> spare;
    Runtime::SystemId system = 0;
};

// Keyed by the process generation: a runtime's address may be reused by the next one.
std::unordered_map<std::uint64_t, Timers>& timersByProcess()
{
    static std::unordered_map<std::uint64_t, Timers> t;
    return t;
}

void runDue(Runtime& rt, std::uint64_t generation)
{
    auto& map = timersByProcess();
    auto it = map.find(generation);
    if (it == map.end() || it->second.pending.empty())
        return;
    double now = rt.time().unscaledTime;
    std::uint64_t frame = rt.time().frameCount;
    // One pass that keeps the call order of both the due and the waiting callbacks.
    std::vector<Timers::Timer> due = std::move(it->second.spare);
    due.clear();
    auto& pending = it->second.pending;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].frame < frame && pending[i].due <= now + 1e-9)
            due.push_back(std::move(pending[i]));
        else if (kept++ != i)
            pending[kept - 1] = std::move(pending[i]);
    }
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(kept), pending.end());
    // Checked one by one: a callback may cancel or destroy the owner of the next.
    for (auto& t : due) {
        if (t.owner.expired())
            continue;
        try {
            t.fn();
        } catch (...) {
            if (rt.onTaskError)
                rt.onTaskError(std::current_exception());
        }
    }
    due.clear();
    // Looked up again: a callback may have started a new process, which drops these timers.
    it = map.find(generation);
    if (it != map.end() && it->second.spare.capacity() < due.capacity())
        it->second.spare = std::move(due);
}

double dueIn(const Runtime& rt, std::uint64_t generation)
{
    auto& map = timersByProcess();
    auto it = map.find(generation);
    double due = std::numeric_limits<double>::infinity();
    if (it == map.end())
        return due;
    for (const Timers::Timer& t : it->second.pending)
        if (!t.owner.expired())
            due = std::min(due, t.due - rt.time().unscaledTime);
    return std::max(0.0, due);
}

} // namespace

void FrameTimer::later(double seconds, std::function<void()> fn)
{
    Runtime& rt = Runtime::current();
    std::uint64_t generation = mainQueue().generation();
    auto& all = timersByProcess();
    std::erase_if(all, [generation](auto& entry) { return entry.first != generation; });
    Timers& timers = all[generation];
    if (!timers.system)
        timers.system = rt.addFrameSystem([&rt, generation] { runDue(rt, generation); },
                                          [&rt, generation] { return dueIn(rt, generation); });
    timers.pending.push_back({rt.time().unscaledTime + seconds, rt.time().frameCount, m_token, std::move(fn)});
}

} // namespace engine
