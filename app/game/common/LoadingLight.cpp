#include "app/game/common/LoadingLight.hpp"

#include "engine/Object.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Tween.hpp"

namespace vantrel {

void LoadingLight::onStart()
{
    // The tween is bound to the object: it waits while hidden and ends with it.
    engine::Tween::rotateZ(engine::rectTransformOf(object()), float(pos), double(time))
        ->setEase(engine::Ease::Linear)
        .setLoops(-1, engine::LoopType::Yoyo);
}

} // namespace vantrel
