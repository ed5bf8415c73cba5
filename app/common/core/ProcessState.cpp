#include "app/common/core/ProcessState.hpp"

#include <vector>

namespace vantrel {

namespace {
std::vector<std::function<void()>>& resets()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void registerProcessReset(std::function<void()> reset)
{
    resets().push_back(std::move(reset));
}

void resetProcessState()
{
    for (auto& reset : resets())
        reset();
}

} // namespace vantrel
