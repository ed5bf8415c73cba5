#include "app/common/review/IARManager.hpp"
#include "app/common/ui/AppTrackingTransparencyPopup.hpp"
#include "app/game/SceneLayouts.hpp"
#include "app/game/common/LoadingCircle.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"

namespace vantrel {

void layoutInGameScene(engine::Runtime&)
{
    // Popups attach to the camera, over the whole screen.
    engine::Object& camera = engine::Object::create("Main Camera");
    camera.addComponent<engine::RectTransform>().stretchToParent();

    // The spinner shown while the page loads; the web view's object is hidden meanwhile.
    engine::Object& loading = engine::Object::create("objLoading", &camera);
    auto& loadingRect = loading.addComponent<engine::RectTransform>();
    loadingRect.setSizeDelta({120, 120});
    loading.addComponent<engine::Image>().setColor(engine::Color::white());
    loading.addComponent<LoadingCircle>();
    loading.setActive(false);

    engine::Object& att = engine::Object::create("ATTPopup");
    auto& attPopup = att.addComponent<AppTrackingTransparencyPopup>();

    engine::Object& sceneObject = engine::Object::create("InGameScene");
    auto& scene = sceneObject.addComponent<InGameScene>();
    scene.objLoading = &loading;
    scene.ATTPopup = &attPopup;

    // The review service the page's "app_review" reaches; its result slot is filled at start.
    engine::Object::create("IARManager").addComponent<IARManager>();
}

} // namespace vantrel
