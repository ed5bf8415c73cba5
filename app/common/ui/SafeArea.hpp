#pragma once

#include "engine/Application.hpp"
#include "engine/Component.hpp"
#include "engine/ui/RectTransform.hpp"

namespace vantrel {

// Anchors its rectangle to the screen's safe area, once, when the object is created.
class SafeArea : public engine::Component {
public:
    engine::RectTransform* rectTransform = nullptr;
    engine::Rect safeArea;
    engine::Vec2 minAnchor;
    engine::Vec2 maxAnchor;

protected:
    void onCreate() override;
};

} // namespace vantrel
