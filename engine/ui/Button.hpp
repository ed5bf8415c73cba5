#pragma once

#include "engine/Component.hpp"
#include "engine/Signal.hpp"

namespace engine {

// A clickable element. Hosts deliver pointer clicks through pointerClick() (Raycast.hpp);
// tests and the simulator may call click() directly.
class Button : public Component {
public:
    bool interactable() const { return m_interactable; }
    void setInteractable(bool interactable) { m_interactable = interactable; }

    Signal<> onClick;

    // Raises onClick when interactable and active and enabled; returns whether it did.
    bool click();

private:
    bool m_interactable = true;
};

} // namespace engine
