/*
 * Lays a rectangle out from its anchors, pivot and offsets against the nearest ancestor's
 * rectangle, or the screen, and maps it to screen pixels. Nothing is cached: rect() and
 * localToScreen() climb the ancestors at every call, so a change in a parent shows at once. The
 * corners, the bounds and the hit test all derive from those two.
 */
#include "engine/ui/RectTransform.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

Affine2 Affine2::operator*(const Affine2& o) const
{
    // The offset of o passes through this map's linear part before this map's own offset is added.
    return {
        a * o.a + c * o.b,
        b * o.a + d * o.b,
        a * o.c + c * o.d,
        b * o.c + d * o.d,
        a * o.tx + c * o.ty + tx,
        b * o.tx + d * o.ty + ty,
    };
}

bool Affine2::invert(Affine2& out) const
{
    float det = a * d - b * c;
    // On a determinant of 0, NaN or infinity out stays untouched, so callers must check the
    // result.
    if (det == 0 || !std::isfinite(det))
        return false;
    float ia = d / det;
    float ib = -b / det;
    float ic = -c / det;
    float id = a / det;
    // The offset goes through the inverted linear part: scale 2 with tx 10 inverts to scale 0.5
    // with tx -5, which takes 10 back to 0.
    out = {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    return true;
}

void RectTransform::rotate(float degrees)
{
    // fmod keeps the sign, so 10 turned by -30 gives -20 and then 340.
    float angle = std::fmod(m_rotation + degrees, 360.0f);
    if (angle < 0)
        angle += 360.0f;
    // fmod of a tiny negative number can land on 360 after the addition.
    m_rotation = angle >= 360.0f ? 0.0f : angle;
}

void RectTransform::stretchToParent()
{
    m_anchorMin = {0, 0};
    m_anchorMax = {1, 1};
    m_anchoredPosition = {0, 0};
    m_sizeDelta = {0, 0};
}

RectTransform* RectTransform::parentRect() const
{
    for (Object* o = object().parent(); o; o = o->parent())
        if (auto* rt = o->getComponent<RectTransform>())
            return rt;
    return nullptr;
}

namespace {

// The rectangle children are laid out in, and the map from its units to the screen.
struct Frame {
    Rect rect;
    Affine2 toScreen;
};

Rect screenRect(const Object& object)
{
    const Screen& screen = object.runtime().screen();
    return {0, 0, float(screen.width), float(screen.height)};
}

} // namespace

Rect RectTransform::rect() const
{
    RectTransform* parent = parentRect();
    Rect parentRect = parent ? parent->rect() : screenRect(object());
    Vec2 span{(m_anchorMax.x - m_anchorMin.x) * parentRect.width, (m_anchorMax.y - m_anchorMin.y) * parentRect.height};
    // A span of 200 with a size delta of -20 gives 180, and a pivot of 0.5 then puts the left edge
    // at -90. A delta below minus the span makes the size negative.
    Vec2 size = span + m_sizeDelta;
    return {-m_pivot.x * size.x, -m_pivot.y * size.y, size.x, size.y};
}

Affine2 RectTransform::localToScreen() const
{
    RectTransform* parent = parentRect();
    Rect parentRect = parent ? parent->rect() : screenRect(object());
    Affine2 parentToScreen = parent ? parent->localToScreen() : Affine2{};

    Vec2 parentMin{parentRect.x, parentRect.y};
    Vec2 parentSize{parentRect.width, parentRect.height};
    // Anchors are fractions of the parent measured from its lower-left corner: on a parent 200
    // wide with pivot 0.5, anchor 0.75 lands at -100 + 150 = 50.
    Vec2 anchorLow = parentMin + parentSize * m_anchorMin;
    Vec2 anchorHigh = parentMin + parentSize * m_anchorMax;
    // The pivot sits at the anchors' reference point (the pivot's share of their span) plus
    // the anchored position.
    Vec2 reference = anchorLow + (anchorHigh - anchorLow) * m_pivot;
    Vec2 pivotAt = reference + m_anchoredPosition;

    float radians = m_rotation * std::numbers::pi_v<float> / 180.0f;
    float cs = std::cos(radians);
    float sn = std::sin(radians);
    // Scales first, then rotates, then moves the pivot, which is the local origin, into place.
    Affine2 local{cs * m_localScale.x, sn * m_localScale.x, -sn * m_localScale.y, cs * m_localScale.y, pivotAt.x,
                  pivotAt.y};
    return parentToScreen * local;
}

std::array<Vec2, 4> RectTransform::screenCorners() const
{
    Rect r = rect();
    Affine2 m = localToScreen();
    return {
        m.apply({r.x, r.y}),
        m.apply({r.x, r.y + r.height}),
        m.apply({r.x + r.width, r.y + r.height}),
        m.apply({r.x + r.width, r.y}),
    };
}

Rect RectTransform::screenBounds() const
{
    auto corners = screenCorners();
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool RectTransform::containsScreenPoint(Vec2 point) const
{
    Affine2 inverse;
    // A scale of 0 here or in a parent leaves no inverse, so no point hits.
    if (!localToScreen().invert(inverse))
        return false;
    Vec2 p = inverse.apply(point);
    Rect r = rect();
    // A negative size puts x + width left of x, so the edges are ordered first; points on an edge
    // count as hits.
    float x0 = std::min(r.x, r.x + r.width), x1 = std::max(r.x, r.x + r.width);
    float y0 = std::min(r.y, r.y + r.height), y1 = std::max(r.y, r.y + r.height);
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

RectTransform& rectTransformOf(Object& object)
{
    if (auto* rt = object.getComponent<RectTransform>())
        return *rt;
    return object.addComponent<RectTransform>();
}

} // namespace engine
