#pragma once

#include "engine/ui/Vec2.hpp"

#include <vector>

namespace engine {

class Graphic;
class Runtime;

// Enabled graphics on active objects, depth first from the roots (parents before children,
// siblings in order): the order hosts draw in, later ones on top.
std::vector<Graphic*> graphicsInDrawOrder(Runtime& runtime);

// The topmost raycast-target graphic under a screen point (pixels, y up), or null.
Graphic* raycast(Runtime& runtime, Vec2 screenPoint);

// A pointer click from the host: clicks the Button on the hit graphic's object or its
// nearest ancestor that has one. Returns whether a button raised onClick.
bool pointerClick(Runtime& runtime, Vec2 screenPoint);

} // namespace engine
