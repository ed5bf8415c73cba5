#pragma once

#include "engine/Runtime.hpp"

#include <map>
#include <memory>

namespace engine {

// State of one kind that lives exactly as long as a runtime. The frame system that steps it
// owns it, so it goes with the runtime's systems; the map keeps only weak handles, so a new
// runtime (even at the old one's address) starts clean. State has `void step(Runtime&)`, and
// may have `double dueIn(const Runtime&) const` (as Runtime::addFrameSystem takes).
template<typename State>
State& runtimeState(Runtime& runtime)
{
    static std::map<Runtime*, std::weak_ptr<State>> states;
    if (auto existing = states[&runtime].lock())
        return *existing;
    std::erase_if(states, [](auto& entry) { return entry.second.expired(); });
    auto state = std::make_shared<State>();
    states[&runtime] = state;
    std::function<double()> dueIn;
    if constexpr (requires(const State& s) { s.dueIn(runtime); })
        dueIn = [state, &runtime] { return state->dueIn(runtime); };
    runtime.addFrameSystem([state, &runtime] { state->step(runtime); }, std::move(dueIn));
    return *state;
}

} // namespace engine
