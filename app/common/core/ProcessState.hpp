#pragma once

#include <functional>

namespace vantrel {

// The app's process-wide state lives for one process. A new process (the simulator's
// restart, a test fixture) calls resetProcessState() once at its start; each owner of such
// state registers how to reset it.
void registerProcessReset(std::function<void()> reset);
void resetProcessState();

} // namespace vantrel
