#pragma once

#include "engine/Object.hpp"
#include "engine/ui/Color.hpp"
#include "engine/ui/Vec2.hpp"

#include <string>

namespace engine {
class Button;
class Text;
} // namespace engine

namespace vantrel::layout {

// The app's look, in one place for the scenes and the popup templates.
inline constexpr engine::Color kPanel{0.13f, 0.09f, 0.22f, 1};
inline constexpr engine::Color kAccent{0.85f, 0.6f, 0.1f, 1};
inline constexpr engine::Color kMuted{0.35f, 0.35f, 0.4f, 1};

// A child spanning the anchors min..max of its parent, with no offsets.
engine::Object& box(const std::string& name, engine::Object& parent, engine::Vec2 min, engine::Vec2 max);
// A centred label that lets clicks through.
engine::Text& label(const std::string& name, engine::Object& parent, engine::Vec2 min, engine::Vec2 max, int size,
                    const std::string& text);
// A coloured button with a caption child named "Text".
engine::Button& button(const std::string& name, engine::Object& parent, engine::Vec2 min, engine::Vec2 max,
                       engine::Color color, const std::string& caption, engine::Text** captionOut = nullptr);

} // namespace vantrel::layout
