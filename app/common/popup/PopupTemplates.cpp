/*
 * Builds two popup layouts in code and registers their builders as prefabs. Each builder puts the
 * shared backdrop and panel on its root and fills the panel with text and buttons. It then adds a
 * PopupCommon to the root and hands it pointers to those widgets.
 */
#include "app/common/popup/PopupManager.hpp"

#include "app/common/ui/LayoutKit.hpp"

#include "engine/Object.hpp"
#include "engine/Resources.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"

namespace vantrel {

namespace {

using engine::Object;

// A dimmed full-screen backdrop that takes the clicks, and a centred panel.
Object& frame(Object& root)
{
    auto& rect = engine::rectTransformOf(root);
    rect.stretchToParent();
    root.addComponent<engine::Image>().setColor({0, 0, 0, 0.6f});
    // Corners are fractions of the parent: 0.92 - 0.08 gives 84% of the width, 0.65 - 0.35 gives
    // 30% of the height.
    Object& panel = layout::box("Panel", root, {0.08f, 0.35f}, {0.92f, 0.65f});
    panel.addComponent<engine::Image>().setColor(layout::kPanel);
    return panel;
}

void buildCommon(Object& root)
{
    Object& panel = frame(root);
    engine::Text& desc = layout::label("txtDesc", panel, {0.06f, 0.35f}, {0.94f, 0.94f}, 42, "");
    engine::Text* caption = nullptr;
    engine::Button& ok = layout::button("btnOK", panel, {0.3f, 0.07f}, {0.7f, 0.27f}, layout::kAccent, "CONFIRM",
                                &caption);
    // btnCancel is not set, as this layout has no cancel button.
    auto& popup = root.addComponent<PopupCommon>();
    popup.btnOK = &ok;
    popup.txtDesc = &desc;
    popup.txtBtnOK = caption;
}

void buildPermission(Object& root)
{
    Object& panel = frame(root);
    engine::Text& desc = layout::label("txtDesc", panel, {0.06f, 0.35f}, {0.94f, 0.94f}, 42, "");
    engine::Text* caption = nullptr;
    // ALLOW spans 0.54 to 0.92 and NOT NOW 0.08 to 0.46: equal widths of 0.38 with a 0.08 gap.
    engine::Button& ok = layout::button("btnOK", panel, {0.54f, 0.07f}, {0.92f, 0.27f}, layout::kAccent, "ALLOW",
                                &caption);
    engine::Button& cancel = layout::button("btnCancel", panel, {0.08f, 0.07f}, {0.46f, 0.27f}, layout::kMuted,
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
    // Folder and name are joined as they are; no separator is added.
    resources.addPrefab(std::string(PopupManager::kTemplateFolder) + "PopupCommon", buildCommon);
    resources.addPrefab(std::string(PopupManager::kTemplateFolder) + "PopupPermission", buildPermission);
}

} // namespace vantrel
