/*
 * Draws the splash picture in code, so no image asset is needed. Each pixel's colour is computed
 * on its own from its position, by testing it against a stack of shapes, and then written as
 * opaque 8-bit RGBA into a new sprite.
 */
#include "app/game/splash/SplashPicture.hpp"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

constexpr int kWidth = 270; // a quarter of the reference screen, stretched over it
constexpr int kHeight = 480;

struct Rgb {
    float r, g, b;
};

// Gives a at t = 0 and b at t = 1; t is not clamped, so callers keep it within that range.
Rgb mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Inside a rectangle with rounded corners, x and y relative to its centre.
bool inRoundedBox(float x, float y, float halfWidth, float halfHeight, float radius)
{
    // How far the point lies beyond the inner box where the corner arcs are centred. For half
    // sizes 118 and 58 with radius 14, the point (110, 50) gives 6 and 6, and 72 is within 196;
    // the corner (118, 58) gives 14 and 14, and 392 is outside.
    float dx = std::max(std::abs(x) - (halfWidth - radius), 0.0f);
    float dy = std::max(std::abs(y) - (halfHeight - radius), 0.0f);
    return std::abs(x) <= halfWidth && std::abs(y) <= halfHeight && dx * dx + dy * dy <= radius * radius;
}

// Shapes are tested from back to front and the last hit wins, so their order is the drawing order.
Rgb pixel(int px, int py)
{
    const Rgb top{0.22f, 0.06f, 0.38f};
    const Rgb bottom{0.50f, 0.16f, 0.66f};
    const Rgb gold{0.96f, 0.77f, 0.26f};
    const Rgb reel{0.98f, 0.96f, 0.92f};
    const Rgb cherry{0.85f, 0.12f, 0.22f};
    // Samples the pixel's centre, which keeps the picture symmetric about x = 135.
    float x = px + 0.5f;
    float y = py + 0.5f;
    Rgb colour = mix(top, bottom, y / kHeight);

    // The frame of the machine, then its three reels with a symbol each.
    const float cy = kHeight * 0.45f;
    if (inRoundedBox(x - kWidth / 2.0f, y - cy, 118, 58, 14))
        colour = gold;
    // Smaller by 8 on each side, which leaves a gold rim of that width.
    if (inRoundedBox(x - kWidth / 2.0f, y - cy, 110, 50, 10))
        colour = mix(top, {0, 0, 0}, 0.4f);
    for (int i = -1; i <= 1; ++i) {
        // The reels are centred at x = 63, 135 and 207; each is 64 wide, so gaps of 8 remain
        // between them.
        float rx = kWidth / 2.0f + i * 72.0f;
        if (inRoundedBox(x - rx, y - cy, 32, 44, 8)) {
            colour = reel;
            float d = std::hypot(x - rx, y - cy);
            if (d < 18)
                colour = i == 0 ? gold : cherry;
        }
    }
    // A row of coins under the machine.
    for (int i = 0; i < 5; ++i) {
        // The coins are centred at x = 67, 101, 135, 169 and 203, with a darker ring from 9 to 13
        // around each.
        float d = std::hypot(x - (kWidth / 2.0f + (i - 2) * 34.0f), y - (cy + 100));
        if (d < 13)
            colour = d < 9 ? gold : mix(gold, {0.5f, 0.3f, 0.0f}, 0.5f);
    }
    return colour;
}

} // namespace

std::shared_ptr<engine::Sprite> splashPicture()
{
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = "splash";
    sprite->width = kWidth;
    sprite->height = kHeight;
    // Four bytes a pixel, 518400 in all.
    sprite->rgba.resize(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            Rgb c = pixel(x, y);
            // Rows follow one another without padding, so pixel (0, 1) starts at byte 1080.
            std::uint8_t* p = &sprite->rgba[(std::size_t(y) * kWidth + x) * 4];
            // The channels stay within 0 to 1, so the rounded value fits a byte.
            p[0] = std::uint8_t(std::lround(c.r * 255));
            p[1] = std::uint8_t(std::lround(c.g * 255));
            p[2] = std::uint8_t(std::lround(c.b * 255));
            p[3] = 255;
        }
    return sprite;
}

} // namespace vantrel
