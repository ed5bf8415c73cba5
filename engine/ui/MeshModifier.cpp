/*
 * Looks up the graphic on each call and marks it dirty, if there is one.
 */
#include "engine/ui/MeshModifier.hpp"

#include "engine/Object.hpp"

namespace engine {

Graphic* MeshModifier::graphic() const
{
    return getComponent<Graphic>();
}

void MeshModifier::setVerticesDirty() const
{
    if (Graphic* g = graphic())
        g->setVerticesDirty();
}

} // namespace engine
