#pragma once

#include "engine/Component.hpp"
#include "engine/Object.hpp"

#include <memory>

namespace vantrel {

// Blinks arrowObj: each phase lasts until more than 0.3 s of game time has passed.
class ArrowEffect : public engine::Component {
public:
    // Weak, so an arrow destroyed elsewhere is simply no longer shown.
    std::weak_ptr<engine::Object> arrowObj;
    bool bShow = true;
    float time = 0;

protected:
    void onUpdate() override;
};

} // namespace vantrel
