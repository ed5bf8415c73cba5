#pragma once

#include "engine/Resources.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// A decoded picture: width × height pixels, 4 bytes each (RGBA), rows top to bottom. Its
// name is how hosts and dumps refer to it; pixels may be empty when only the name matters.
struct Sprite : Asset {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

} // namespace engine
