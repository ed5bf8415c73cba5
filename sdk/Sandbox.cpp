#include "sdk/Sandbox.hpp"

#include "engine/MainQueue.hpp"
#include "engine/Runtime.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace sdk {

namespace {

CallObserver& observer()
{
    static CallObserver o;
    return o;
}

std::map<std::string, Sandbox*>& registry()
{
    static std::map<std::string, Sandbox*> r;
    return r;
}

// Timers run on the runtime's unscaled frame time, so a manual clock drives them exactly.
struct Timers {
    struct Timer {
        double due;
        std::uint64_t frame;
        std::weak_ptr<bool> alive;
        std::function<void()> fn;
    };
    std::vector<Timer> pending;
    engine::Runtime::SystemId system = 0;
};

// Keyed by the process generation: a runtime's address may be reused by the next one.
std::unordered_map<std::uint64_t, Timers>& timersByProcess()
{
    static std::unordered_map<std::uint64_t, Timers> t;
    return t;
}

} // namespace

void setCallObserver(CallObserver o)
{
    observer() = std::move(o);
}

void reportCall(const std::string& sdk, const std::string& call, const nlohmann::json& args)
{
    if (observer())
        observer()(sdk, call, args);
}

Sandbox::Sandbox(std::string name)
    : m_name(std::move(name))
{
    registry()[m_name] = this;
}

Sandbox::~Sandbox()
{
    *m_alive = false;
    auto it = registry().find(m_name);
    if (it != registry().end() && it->second == this)
        registry().erase(it);
}

void Sandbox::later(double seconds, std::function<void()> fn)
{
    engine::Runtime& rt = engine::Runtime::current();
    std::uint64_t generation = engine::mainQueue().generation();
    auto& all = timersByProcess();
    std::erase_if(all, [generation](auto& entry) { return entry.first != generation; });
    Timers& timers = all[generation];
    if (!timers.system) {
        timers.system = rt.addFrameSystem([&rt, generation] {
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
            // An answer that throws ends only itself, as a task's error would: the others due
            // this frame still arrive, and the frame goes on.
            for (auto& t : due) {
                if (t.alive.expired() || !*t.alive.lock())
                    continue;
                try {
                    t.fn();
                } catch (...) {
                    if (rt.onTaskError)
                        rt.onTaskError(std::current_exception());
                }
            }
        });
    }
    timers.pending.push_back({rt.time().unscaledTime + seconds, rt.time().frameCount, m_alive, std::move(fn)});
}

Sandbox* findSandbox(const std::string& name)
{
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

std::vector<std::string> sandboxNames()
{
    std::vector<std::string> names;
    for (auto& [name, sandbox] : registry())
        names.push_back(name);
    return names;
}

} // namespace sdk
