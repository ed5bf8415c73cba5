/*
 * Emits onClick behind its gates; true does not mean a listener was connected.
 */
#include "engine/ui/Button.hpp"

namespace engine {

bool Button::click()
{
    if (!m_interactable || !isActiveAndEnabled())
        return false;
    onClick.emit();
    return true;
}

} // namespace engine
