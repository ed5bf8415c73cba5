#pragma once

#include "engine/Component.hpp"
#include "engine/ui/Graphic.hpp"

#include <vector>

namespace engine {

// Rewrites the mesh of the Graphic on the same object each time that graphic rebuilds.
class MeshModifier : public Component {
public:
    // triangles holds three vertices per triangle, in rect units; replace or edit them.
    virtual void modifyMesh(std::vector<UIVertex>& triangles) = 0;

    // The graphic on the same object, or null.
    Graphic* graphic() const;
    // Asks for a rebuild after this modifier's settings changed.
    void setVerticesDirty() const;
};

} // namespace engine
