#pragma once

#include "hosts/desktop/ui/Viewport.hpp"

#include <cairo.h>

#include <cstdint>

namespace engine {
class Object;
class Runtime;
}

namespace desktop {

// Paints every shown graphic of the runtime in draw order, then the immediate-mode GUI's last
// commands on top, scaled by the viewport; the letterbox bars are black. The viewport is
// built from the runtime's screen size. The graphics of `without` and its children are left
// out: a layer above the pages paints them (paintPart).
void paintUi(cairo_t* cr, engine::Runtime& runtime, const Viewport& viewport, const engine::Object* without = nullptr);

// A digest of everything paintUi would paint with the same arguments: when it is the same as
// at the last paint, painting again would give the same picture.
std::uint64_t uiDigest(engine::Runtime& runtime, const Viewport& viewport, const engine::Object* without = nullptr);

// The same for paintPart.
std::uint64_t partDigest(engine::Runtime& runtime, const Viewport& viewport, const engine::Object& part);

// Paints only the shown graphics of part and its children, in draw order, over what cr holds
// (nothing is cleared), within the app's screen.
void paintPart(cairo_t* cr, engine::Runtime& runtime, const Viewport& viewport, const engine::Object& part);

// A click at widget pixels: the engine's raycast (pointerClick) and the GUI's click for its
// next pass both hear it, as a touch reaches both on a phone. A click on the letterbox
// reaches neither. Returns whether a button raised onClick.
bool clickAt(engine::Runtime& runtime, const Viewport& viewport, double widgetX, double widgetY);

} // namespace desktop
