#include "app/game/common/LoadingCircle.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

namespace vantrel {

void LoadingCircle::onStart()
{
    rectComponent = &engine::rectTransformOf(object());
}

void LoadingCircle::onUpdate()
{
    // Positive angles turn counter-clockwise, so a clockwise spin is negative.
    rectComponent->rotate(-rotateSpeed * float(runtime().time().deltaTime));
}

} // namespace vantrel
