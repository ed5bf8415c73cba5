/*
 * A pair of floats with the arithmetic that layout does on positions, sizes and anchors.
 */
#pragma once

namespace engine {

struct Vec2 {
    float x = 0;
    float y = 0;

    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    // Component-wise, as anchors scale a size.
    friend Vec2 operator*(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
    // Compares exactly, without a tolerance for rounding.
    bool operator==(const Vec2&) const = default;
};

} // namespace engine
