#include "app/common/popup/PopupManager.hpp"

#include "engine/Object.hpp"
#include "engine/Resources.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"

namespace vantrel {

namespace {

using engine::Color;
using engine::Object;
using engine::Vec2;

engine::Text& label(Object& parent, const std::string& name, Vec2 min, Vec2 max, int size, const std::string& text)
{
    Object& o = Object::create(name, &parent);
    auto& rect = engine::rectTransformOf(o);
    rect.setAnchors(min, max);
    rect.setSizeDelta({0, 0});
    auto& t = o.addComponent<engine::Text>();
    t.setText(text);
    t.setFontSize(size);
    t.setAlignment(engine::TextAnchor::MiddleCenter);
    t.setColor({0.95f, 0.95f, 0.95f, 1});
    t.setRaycastTarget(false);
    return t;
}

engine::Button& button(Object& parent, const std::string& name, Vec2 min, Vec2 max, Color color,
                       const std::string& caption, engine::Text** captionOut)
{
    Object& o = Object::create(name, &parent);
    auto& rect = engine::rectTransformOf(o);
    rect.setAnchors(min, max);
    rect.setSizeDelta({0, 0});
    o.addComponent<engine::Image>().setColor(color);
    auto& b = o.addComponent<engine::Button>();
    engine::Text& t = label(o, "Text", {0, 0}, {1, 1}, 40, caption);
    if (captionOut)
        *captionOut = &t;
    return b;
}

// A dimmed full-screen backdrop that takes the clicks, and a centred panel.
Object& frame(Object& root)
{
    auto& rect = engine::rectTransformOf(root);
    rect.stretchToParent();
    root.addComponent<engine::Image>().setColor({0, 0, 0, 0.6f});
    Object& panel = Object::create("Panel", &root);
    auto& panelRect = engine::rectTransformOf(panel);
    panelRect.setAnchors({0.08f, 0.35f}, {0.92f, 0.65f});
    panelRect.setSizeDelta({0, 0});
    panel.addComponent<engine::Image>().setColor({0.13f, 0.09f, 0.22f, 1});
    return panel;
}

void buildCommon(Object& root)
{
    Object& panel = frame(root);
    engine::Text& desc = label(panel, "txtDesc", {0.06f, 0.35f}, {0.94f, 0.94f}, 42, "");
    engine::Text* caption = nullptr;
    engine::Button& ok = button(panel, "btnOK", {0.3f, 0.07f}, {0.7f, 0.27f}, {0.85f, 0.6f, 0.1f, 1}, "CONFIRM",
                                &caption);
    auto& popup = root.addComponent<PopupCommon>();
    popup.btnOK = &ok;
    popup.txtDesc = &desc;
    popup.txtBtnOK = caption;
}

void buildPermission(Object& root)
{
    Object& panel = frame(root);
    engine::Text& desc = label(panel, "txtDesc", {0.06f, 0.35f}, {0.94f, 0.94f}, 42, "");
    engine::Text* caption = nullptr;
    engine::Button& ok = button(panel, "btnOK", {0.54f, 0.07f}, {0.92f, 0.27f}, {0.85f, 0.6f, 0.1f, 1}, "ALLOW",
                                &caption);
    engine::Button& cancel = button(panel, "btnCancel", {0.08f, 0.07f}, {0.46f, 0.27f}, {0.35f, 0.35f, 0.4f, 1},
                                    "NOT NOW", nullptr);
    auto& popup = root.addComponent<PopupCommon>();
    popup.btnOK = &ok;
    popup.btnCancel = &cancel;
    popup.txtDesc = &desc;
    popup.txtBtnOK = caption;
}

} // namespace

void registerPopupTemplates(engine::Resources& resources)
{
    resources.addPrefab(std::string(PopupManager::kTemplateFolder) + "PopupCommon", buildCommon);
    resources.addPrefab(std::string(PopupManager::kTemplateFolder) + "PopupPermission", buildPermission);
}

} // namespace vantrel
