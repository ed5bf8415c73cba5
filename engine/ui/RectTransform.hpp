#pragma once

#include "engine/Application.hpp"
#include "engine/Component.hpp"
#include "engine/ui/Vec2.hpp"

#include <array>

namespace engine {

class Object;

// A 2D affine map: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // this after other: (this * other)(p) == this(other(p)).
    Affine2 operator*(const Affine2& o) const;
    // False when the map squashes the plane (a scale of 0).
    bool invert(Affine2& out) const;
};

// A UI element's rectangle, laid out against its parent's rectangle. The parent is the
// nearest ancestor object with a RectTransform; without one it is the screen, a canvas of
// Runtime::screen() width × height pixels.
//
// Coordinates, local and on screen, have y pointing up and the screen's origin at its
// bottom-left corner (the safe area's convention). Hosts that draw with y down use
// screenHeight − y. Rotation is about the pivot, in degrees, positive counter-clockwise.
class RectTransform : public Component {
public:
    Vec2 anchorMin() const { return m_anchorMin; }
    Vec2 anchorMax() const { return m_anchorMax; }
    Vec2 pivot() const { return m_pivot; }
    // The pivot's offset from the anchors' reference point in the parent rectangle.
    Vec2 anchoredPosition() const { return m_anchoredPosition; }
    // The size beyond the anchors' span: with equal anchors, the size itself.
    Vec2 sizeDelta() const { return m_sizeDelta; }
    float rotation() const { return m_rotation; }
    Vec2 localScale() const { return m_localScale; }

    void setAnchorMin(Vec2 v) { m_anchorMin = v; }
    void setAnchorMax(Vec2 v) { m_anchorMax = v; }
    void setAnchors(Vec2 min, Vec2 max)
    {
        m_anchorMin = min;
        m_anchorMax = max;
    }
    void setPivot(Vec2 v) { m_pivot = v; }
    void setAnchoredPosition(Vec2 v) { m_anchoredPosition = v; }
    void setSizeDelta(Vec2 v) { m_sizeDelta = v; }
    void setRotation(float degrees) { m_rotation = degrees; }
    void setLocalScale(Vec2 v) { m_localScale = v; }
    // Turns by degrees; the angle is kept within [0, 360) so a spinner never loses precision.
    void rotate(float degrees);

    // Fills the parent: anchors (0,0)-(1,1), no offsets.
    void stretchToParent();

    // The parent's RectTransform, or null when laid out against the screen.
    RectTransform* parentRect() const;

    // This rectangle in its own units: x = −pivot.x·width, y = −pivot.y·height.
    Rect rect() const;
    // From this rectangle's units to screen pixels, through every parent.
    Affine2 localToScreen() const;
    // Screen corners: bottom-left, top-left, top-right, bottom-right.
    std::array<Vec2, 4> screenCorners() const;
    // The axis-aligned bounds of the corners on screen.
    Rect screenBounds() const;
    // Hit test of a screen point (y up) against the rotated, scaled rectangle.
    bool containsScreenPoint(Vec2 point) const;

private:
    Vec2 m_anchorMin{0.5f, 0.5f};
    Vec2 m_anchorMax{0.5f, 0.5f};
    Vec2 m_pivot{0.5f, 0.5f};
    Vec2 m_anchoredPosition{};
    Vec2 m_sizeDelta{100, 100};
    float m_rotation = 0;
    Vec2 m_localScale{1, 1};
};

// The object's RectTransform, added when it has none.
RectTransform& rectTransformOf(Object& object);

} // namespace engine
