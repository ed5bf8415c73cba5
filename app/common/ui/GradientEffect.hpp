#pragma once

#include "engine/ui/Gradient.hpp"
#include "engine/ui/MeshModifier.hpp"

#include <vector>

namespace vantrel {

// Colours a UI graphic from bottom to top with a gradient, fully opaque.
class GradientEffect : public engine::MeshModifier {
public:
    engine::Gradient myGradient;

    void modifyMesh(std::vector<engine::UIVertex>& triangles) override;
};

} // namespace vantrel
