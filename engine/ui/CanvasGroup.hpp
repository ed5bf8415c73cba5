#pragma once

#include "engine/Component.hpp"

namespace engine {

// Fades a whole subtree: every Graphic below multiplies its alpha by this one's.
class CanvasGroup : public Component {
public:
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha) { m_alpha = alpha; }

private:
    float m_alpha = 1;
};

} // namespace engine
