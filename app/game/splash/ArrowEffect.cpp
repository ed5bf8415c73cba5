#include "app/game/splash/ArrowEffect.hpp"

#include "engine/Runtime.hpp"

namespace vantrel {

void ArrowEffect::onUpdate()
{
    // The runtime caps a frame's delta, so one long frame toggles once.
    time += float(runtime().time().deltaTime);
    if (time > 0.3f) {
        time = 0;
        bShow = !bShow;
        if (auto arrow = arrowObj.lock(); arrow && !arrow->isDestroyed())
            arrow->setActive(bShow);
    }
}

} // namespace vantrel
