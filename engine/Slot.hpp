#pragma once

#include <utility>

namespace engine {

// Calls a slot (a std::function member) when it is set. The slot is copied first: a callback
// may replace its own slot, and the copy keeps the running one and what it holds alive.
template<typename Slot, typename... Args>
void raise(const Slot& slot, Args&&... args)
{
    if (Slot running = slot)
        running(std::forward<Args>(args)...);
}

} // namespace engine
