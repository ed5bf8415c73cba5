#pragma once

#include "engine/Application.hpp"
#include "engine/Component.hpp"
#include "engine/ui/Color.hpp"
#include "engine/ui/Vec2.hpp"

#include <cstdint>
#include <vector>

namespace engine {

class MeshModifier;
class RectTransform;

struct UIVertex {
    Vec2 position; // in the units of the graphic's rect
    Color32 color;
    bool operator==(const UIVertex&) const = default;
};

// Something drawn in a RectTransform. Its mesh is a triangle list (three vertices per
// triangle): the graphic's own shape, then rewritten by every enabled MeshModifier on the
// same object, in component order. The mesh is rebuilt when asked for after it went dirty:
// setVerticesDirty(), a change of colour, of the rect's size or pivot, or of the set of
// enabled modifiers. A modifier whose own settings change calls setVerticesDirty().
class Graphic : public Component {
public:
    const Color& color() const { return m_color; }
    void setColor(const Color& color);
    // Whether a click can land on it.
    bool raycastTarget() const { return m_raycastTarget; }
    void setRaycastTarget(bool target) { m_raycastTarget = target; }

    // The RectTransform on the same object, null when it has none (the mesh is then empty).
    RectTransform* rectTransform() const;

    void setVerticesDirty() { m_dirty = true; }
    // The current triangles, rebuilt first when dirty.
    const std::vector<UIVertex>& mesh() const;
    std::uint64_t rebuildCount() const { return m_rebuilds; }

    // The product of the alphas of the CanvasGroups on this object and its ancestors; hosts
    // multiply the vertex alphas by it.
    float inheritedAlpha() const;

protected:
    // The graphic's own shape in rect units. The default is the rect as a quad of two
    // triangles, (bottom-left, top-left, top-right) and (top-right, bottom-right,
    // bottom-left), in the graphic's colour.
    virtual void populateMesh(std::vector<UIVertex>& triangles, const Rect& rect) const;

private:
    void rebuild(const Rect& rect, std::vector<const MeshModifier*> modifiers) const;
    std::vector<const MeshModifier*> enabledModifiers() const;

    Color m_color;
    bool m_raycastTarget = true;

    mutable std::vector<UIVertex> m_mesh;
    mutable bool m_dirty = true;
    mutable Rect m_builtRect;
    mutable std::vector<const MeshModifier*> m_builtModifiers;
    mutable std::uint64_t m_rebuilds = 0;
};

} // namespace engine
