#pragma once

#include "engine/ui/Sprite.hpp"

#include <memory>

namespace vantrel {

// The splash picture: three slot reels on the game's purple, drawn once per process. No file
// to ship or to miss; a host paints it like any sprite.
std::shared_ptr<engine::Sprite> splashPicture();

} // namespace vantrel
