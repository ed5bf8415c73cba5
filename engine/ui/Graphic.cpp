/*
 * Builds a graphic's triangles on demand and caches them. mesh() compares the current rect and
 * modifiers with those of the last build and calls rebuild when they differ or the graphic is
 * dirty; rebuild then records them for the next comparison.
 */
#include "engine/ui/Graphic.hpp"

#include "engine/Object.hpp"
#include "engine/ui/CanvasGroup.hpp"
#include "engine/ui/MeshModifier.hpp"
#include "engine/ui/RectTransform.hpp"

namespace engine {

void Graphic::setColor(const Color& color)
{
    if (m_color == color)
        return;
    m_color = color;
    m_dirty = true;
}

RectTransform* Graphic::rectTransform() const
{
    return getComponent<RectTransform>();
}

std::vector<const MeshModifier*> Graphic::enabledModifiers() const
{
    std::vector<const MeshModifier*> modifiers;
    for (auto& c : object().components())
        if (auto* m = dynamic_cast<const MeshModifier*>(c.get()); m && m->enabled() && !m->isDestroyed())
            modifiers.push_back(m);
    return modifiers;
}

const std::vector<UIVertex>& Graphic::mesh() const
{
    RectTransform* rt = rectTransform();
    Rect rect = rt ? rt->rect() : Rect{};
    auto modifiers = enabledModifiers();
    // Modifiers are compared by address and order, so a changed setting inside one goes unnoticed
    // unless it marks the graphic dirty.
    if (m_dirty || !(rect == m_builtRect) || modifiers != m_builtModifiers)
        rebuild(rect, std::move(modifiers));
    return m_mesh;
}

void Graphic::rebuild(const Rect& rect, std::vector<const MeshModifier*> modifiers) const
{
    m_mesh.clear();
    if (rectTransform())
        populateMesh(m_mesh, rect);
    for (const MeshModifier* m : modifiers)
        const_cast<MeshModifier*>(m)->modifyMesh(m_mesh);
    m_builtRect = rect;
    m_builtModifiers = std::move(modifiers);
    // Cleared after the modifiers have run, so a setVerticesDirty() made inside modifyMesh does
    // not trigger another rebuild.
    m_dirty = false;
    ++m_rebuilds;
}

void Graphic::populateMesh(std::vector<UIVertex>& triangles, const Rect& rect) const
{
    Color32 c = toColor32(m_color);
    Vec2 bl{rect.x, rect.y};
    Vec2 tl{rect.x, rect.y + rect.height};
    Vec2 tr{rect.x + rect.width, rect.y + rect.height};
    Vec2 br{rect.x + rect.width, rect.y};
    // With y pointing up, both triangles wind clockwise.
    triangles.insert(triangles.end(), {{bl, c}, {tl, c}, {tr, c}, {tr, c}, {br, c}, {bl, c}});
}

float Graphic::inheritedAlpha() const
{
    float alpha = 1;
    // The walk starts at this object: groups of 0.5 here and on the parent give 0.25. Disabled
    // groups are passed over.
    for (const Object* o = &object(); o; o = o->parent())
        for (auto& c : o->components())
            if (auto* group = dynamic_cast<const CanvasGroup*>(c.get()); group && group->enabled() && !group->isDestroyed())
                alpha *= group->alpha();
    return alpha;
}

} // namespace engine
