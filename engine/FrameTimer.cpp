#include "engine/FrameTimer.hpp"

#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"

#include <cstdint>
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
    if (it == map.end())
        return;
    double now = rt.time().unscaledTime;
    std::uint64_t frame = rt.time().frameCount;
    std::vector<Timers::Timer> due;
    auto& pending = it->second.pending;
    for (auto t = pending.begin(); t != pending.end();) {
        if (t->frame < frame && t->due <= now + 1e-9) {
            due.push_back(std::move(*t));
            t = pending.erase(t);
        } else {
            ++t;
        }
    }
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
        timers.system = rt.addFrameSystem([&rt, generation] { runDue(rt, generation); });
    timers.pending.push_back({rt.time().unscaledTime + seconds, rt.time().frameCount, m_token, std::move(fn)});
}

} // namespace engine
