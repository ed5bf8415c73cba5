/*
 * Recolours a mesh in one pass to find its vertical extent and a second to give each vertex the
 * gradient colour for its height. The vertex's previous colour is replaced, not blended.
 */
#include "app/common/ui/GradientEffect.hpp"

#include <algorithm>

namespace vantrel {

void GradientEffect::modifyMesh(std::vector<engine::UIVertex>& triangles)
{
    // With no vertices the iterators below would point at nothing.
    if (triangles.empty())
        return;
    auto [lowest, highest] = std::minmax_element(triangles.begin(), triangles.end(),
                                                 [](const auto& a, const auto& b) { return a.position.y < b.position.y; });
    float minY = lowest->position.y;
    float maxY = highest->position.y;
    for (engine::UIVertex& v : triangles) {
        // Heights from -50 to 50 put a vertex at y 0 at t 0.5. A flat mesh takes the gradient's
        // start, which avoids dividing by zero.
        float t = maxY == minY ? 0.0f : std::clamp((v.position.y - minY) / (maxY - minY), 0.0f, 1.0f);
        engine::Color c = myGradient.evaluate(t);
        // The gradient's alpha is not ours to show: the graphic stays opaque.
        c.a = 1;
        v.color = engine::toColor32(c);
    }
}

} // namespace vantrel
