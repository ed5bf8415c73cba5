#include "engine/ui/Color.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

std::uint8_t toByte(float channel)
{
    // nearbyint under the default rounding mode rounds halves to even.
    return static_cast<std::uint8_t>(std::nearbyint(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

Color32 toColor32(const Color& color)
{
    return {toByte(color.r), toByte(color.g), toByte(color.b), toByte(color.a)};
}

Color toColor(const Color32& color)
{
    return {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
}

} // namespace engine
