#pragma once

#include "engine/Runtime.hpp"

#include <map>
#include <memory>

namespace engine {

// State of one kind that lives exactly as long as a runtime. The frame system that steps it
// owns it, so it goes with the runtime's systems; the map keeps only weak handles, so a new
// runtime (even at the old one's address) starts clean. State has `void step(Runtime&)`.
template<typename State>
State& runtimeState(Runtime& runtime)
{
    static std::map<Runtime*, std::weak_ptr<State>> states;
    if (auto existing = states[&runtime].lock())
        return *existing;
    std::erase_if(states, [](auto& entry) { return entry.second.expired(); });
    auto state = std::make_shared<State>();
    states[&runtime] = state;
    runtime.addFrameSystem([state, &runtime] { state->step(runtime); });
    return *state;
}

} // namespace engine
