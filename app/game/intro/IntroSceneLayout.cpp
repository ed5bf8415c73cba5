/*
 * Builds the login scene from code: a black full-screen backdrop with the loading spinner as its
 * child, then the popup and the scene component on objects of their own, the component last
 * because it is handed pointers to the other two.
 */
#include "app/common/ui/AppTrackingTransparencyPopup.hpp"
#include "app/game/SceneLayouts.hpp"
#include "app/game/common/LoadingCircle.hpp"
#include "app/game/intro/IntroScene.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"

namespace vantrel {

void layoutIntroScene(engine::Runtime& runtime)
{
    (void)runtime;
    engine::Object& camera = engine::Object::create("Main Camera");
    engine::rectTransformOf(camera).stretchToParent();
    auto& background = camera.addComponent<engine::Image>();
    background.setColor(engine::Color::black());
    // Decoration only, so it must not catch touches.
    background.setRaycastTarget(false);

    // A small spinner in the middle of the screen while the login page loads.
    engine::Object& loading = engine::Object::create("objLoading", &camera);
    auto& rect = engine::rectTransformOf(loading);
    // Only the size is set here; the centred position comes from the rect's defaults.
    rect.setSizeDelta({120, 120});
    auto& spinner = loading.addComponent<engine::Image>();
    spinner.setColor({0.85f, 0.6f, 0.1f, 1});
    spinner.setRaycastTarget(false);
    loading.addComponent<LoadingCircle>();

    engine::Object& att = engine::Object::create("ATTPopup");
    auto& attPopup = att.addComponent<AppTrackingTransparencyPopup>();

    auto& intro = engine::Object::create("IntroScene").addComponent<IntroScene>();
    // Plain pointers that own nothing, so they are good only while the spinner and popup objects
    // live.
    intro.objLoading = &loading;
    intro.ATTPopup = &attPopup;
}

} // namespace vantrel
