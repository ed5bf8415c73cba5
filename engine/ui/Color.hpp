#pragma once

#include <cstdint>

namespace engine {

// Linear colour, each channel 0..1.
struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    bool operator==(const Color&) const = default;

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

// 8-bit channels, as mesh vertices carry them.
struct Color32 {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;
    bool operator==(const Color32&) const = default;
};

// Each channel clamped to 0..1, times 255, rounded to nearest with halves to even.
std::uint8_t toByte(float channel);
Color32 toColor32(const Color& color);
Color toColor(const Color32& color);

} // namespace engine
