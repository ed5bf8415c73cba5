#pragma once

#include "engine/ui/Graphic.hpp"

#include <string>

namespace engine {

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

// A text label laid out in the rect. Hosts shape and draw the glyphs; the mesh stays the
// rect's quad, so its vertex colours (a gradient, say) can fill the glyphs.
class Text : public Graphic {
public:
    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }
    int fontSize() const { return m_fontSize; }
    void setFontSize(int size) { m_fontSize = size; }
    TextAnchor alignment() const { return m_alignment; }
    void setAlignment(TextAnchor alignment) { m_alignment = alignment; }

private:
    std::string m_text;
    int m_fontSize = 14;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
};

} // namespace engine
