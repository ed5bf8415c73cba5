/*
 * Turns the safe area from pixels into fractions of the screen and uses them as anchors.
 */
#include "app/common/ui/SafeArea.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

namespace vantrel {

void SafeArea::onCreate()
{
    rectTransform = &engine::rectTransformOf(object());
    const engine::Screen& screen = runtime().screen();
    safeArea = screen.safeArea;
    float width = float(screen.width);
    float height = float(screen.height);
    minAnchor = {safeArea.x / width, safeArea.y / height};
    // On a 1000 by 2000 screen, a safe area at y 100 with height 1800 gives y anchors 0.05 and
    // 0.95. Offsets are left alone, so they must be zero for an exact fit.
    maxAnchor = {(safeArea.x + safeArea.width) / width, (safeArea.y + safeArea.height) / height};
    rectTransform->setAnchorMin(minAnchor);
    rectTransform->setAnchorMax(maxAnchor);
}

} // namespace vantrel
