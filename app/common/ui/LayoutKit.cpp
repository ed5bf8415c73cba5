/*
 * Builds UI objects in layers: label and button both start from box, and button puts a label
 * inside its own box. Placement is by anchors alone, so everything scales with its parent. The
 * references returned belong to the created objects and are good only while those live.
 */
#include "app/common/ui/LayoutKit.hpp"

#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"

namespace vantrel::layout {

engine::Object& box(const std::string& name, engine::Object& parent, engine::Vec2 min, engine::Vec2 max)
{
    engine::Object& o = engine::Object::create(name, &parent);
    auto& rect = engine::rectTransformOf(o);
    rect.setAnchors(min, max);
    // With zero size delta the rectangle is exactly its anchor span: x anchors 0.25 to 0.75 give
    // half the parent's width.
    rect.setSizeDelta({0, 0});
    return o;
}

engine::Text& label(const std::string& name, engine::Object& parent, engine::Vec2 min, engine::Vec2 max, int size,
                    const std::string& text)
{
    auto& t = box(name, parent, min, max).addComponent<engine::Text>();
    t.setText(text);
    t.setFontSize(size);
    t.setAlignment(engine::TextAnchor::MiddleCenter);
    t.setColor({0.95f, 0.95f, 0.95f, 1});
    // A caption covers its whole button, so it must not catch the click meant for the button
    // beneath.
    t.setRaycastTarget(false);
    return t;
}

engine::Button& button(const std::string& name, engine::Object& parent, engine::Vec2 min, engine::Vec2 max,
                       engine::Color color, const std::string& caption, engine::Text** captionOut)
{
    engine::Object& o = box(name, parent, min, max);
    o.addComponent<engine::Image>().setColor(color);
    auto& b = o.addComponent<engine::Button>();
    engine::Text& t = label("Text", o, {0, 0}, {1, 1}, 40, caption);
    // Lets a caller change the caption later without searching for the child; null means it is not
    // wanted.
    if (captionOut)
        *captionOut = &t;
    return b;
}

} // namespace vantrel::layout
