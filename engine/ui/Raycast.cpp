/*
 * Turns a screen point into a button click. pointerClick takes the topmost hit from raycast, which
 * walks graphicsInDrawOrder backwards, then climbs from that object to the nearest button.
 */
#include "engine/ui/Raycast.hpp"

#include "engine/Runtime.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Graphic.hpp"
#include "engine/ui/RectTransform.hpp"

#include <functional>

namespace engine {

std::vector<Graphic*> graphicsInDrawOrder(Runtime& runtime)
{
    std::vector<Graphic*> graphics;
    std::function<void(const Object&)> visit = [&](const Object& o) {
        if (!o.activeSelf() || o.isDestroyed())
            return;
        // An object's graphics precede its children's, so children draw over parents and later
        // siblings over earlier ones.
        for (auto& c : o.components())
            if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->isActiveAndEnabled())
                graphics.push_back(g);
        for (auto& child : o.children())
            visit(*child);
    };
    for (auto& root : runtime.roots())
        visit(*root);
    return graphics;
}

Graphic* raycast(Runtime& runtime, Vec2 screenPoint)
{
    auto graphics = graphicsInDrawOrder(runtime);
    for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
        Graphic* g = *it;
        if (!g->raycastTarget())
            continue;
        if (RectTransform* rt = g->rectTransform(); rt && rt->containsScreenPoint(screenPoint))
            return g;
    }
    return nullptr;
}

bool pointerClick(Runtime& runtime, Vec2 screenPoint)
{
    Graphic* hit = raycast(runtime, screenPoint);
    if (!hit)
        return false;
    // The nearest button alone decides: if it refuses the click, buttons further up are not tried.
    for (Object* o = &hit->object(); o; o = o->parent())
        if (auto* button = o->getComponent<Button>())
            return button->click();
    return false;
}

} // namespace engine
