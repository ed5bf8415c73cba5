/*
 * Evaluates colour and alpha from two independent key lists. setKeys sorts both, and evaluate
 * relies on that order: it holds the end values outside the keys and passes times between them to
 * segment, whose index and fraction drive lerp.
 */
#include "engine/ui/Gradient.hpp"

#include <algorithm>

namespace engine {

namespace {

float lerp(float a, float b, float f)
{
    return a + (b - a) * f;
}

// Index i of the segment [keys[i], keys[i+1]] holding time, and the fraction along it; the
// caller has handled times at or beyond the ends.
template<typename Key>
std::pair<std::size_t, float> segment(const std::vector<Key>& keys, float time)
{
    std::size_t i = 0;
    // Stops at the last segment, so keys[i + 1] exists given two or more keys. With keys at 0, 0.5
    // and 1, time 0.75 gives i = 1 and f = 0.25 / 0.5 = 0.5.
    while (i + 2 < keys.size() && time > keys[i + 1].time)
        ++i;
    float span = keys[i + 1].time - keys[i].time;
    float f = span > 0 ? (time - keys[i].time) / span : 1.0f;
    return {i, std::clamp(f, 0.0f, 1.0f)};
}

} // namespace

Gradient::Gradient(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys)
{
    setKeys(std::move(colorKeys), std::move(alphaKeys));
}

void Gradient::setKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys)
{
    auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // Stability makes two keys at one time a hard step: that exact time yields the first, later
    // times blend from the second.
    std::stable_sort(colorKeys.begin(), colorKeys.end(), byTime);
    std::stable_sort(alphaKeys.begin(), alphaKeys.end(), byTime);
    m_colorKeys = std::move(colorKeys);
    m_alphaKeys = std::move(alphaKeys);
}

Color Gradient::evaluate(float time) const
{
    // White fills the channels of whichever list is empty, so alpha keys alone fade white.
    Color out = Color::white();
    if (!m_colorKeys.empty()) {
        Color c;
        if (time <= m_colorKeys.front().time) {
            c = m_colorKeys.front().color;
        } else if (time >= m_colorKeys.back().time) {
            c = m_colorKeys.back().color;
        } else {
            auto [i, f] = segment(m_colorKeys, time);
            const Color& a = m_colorKeys[i].color;
            const Color& b = m_colorKeys[i + 1].color;
            c = {lerp(a.r, b.r, f), lerp(a.g, b.g, f), lerp(a.b, b.b, f), 1};
        }
        out.r = c.r;
        out.g = c.g;
        out.b = c.b;
    }
    if (!m_alphaKeys.empty()) {
        if (time <= m_alphaKeys.front().time) {
            out.a = m_alphaKeys.front().alpha;
        } else if (time >= m_alphaKeys.back().time) {
            out.a = m_alphaKeys.back().alpha;
        } else {
            auto [i, f] = segment(m_alphaKeys, time);
            out.a = lerp(m_alphaKeys[i].alpha, m_alphaKeys[i + 1].alpha, f);
        }
    }
    return out;
}

} // namespace engine
