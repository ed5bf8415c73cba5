#pragma once

#include "engine/Component.hpp"
#include "engine/ui/RectTransform.hpp"

namespace vantrel {

// Spins its rectangle clockwise at rotateSpeed degrees per second of game time.
class LoadingCircle : public engine::Component {
public:
    engine::RectTransform* rectComponent = nullptr;
    float rotateSpeed = 200;

protected:
    void onStart() override;
    void onUpdate() override;
};

} // namespace vantrel
