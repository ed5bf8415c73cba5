#include "app/common/ui/LayoutKit.hpp"
#include "app/common/deeplink/DeepLinkManager.hpp"
#include "app/common/push/OneSignalManager.hpp"
#include "app/game/SceneLayouts.hpp"
#include "app/game/splash/ArrowEffect.hpp"
#include "app/game/splash/SplashPicture.hpp"
#include "app/game/splash/SplashScene.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Text.hpp"

#include <functional>
#include <string>

namespace vantrel {

namespace {

using engine::Color;
using engine::Object;
using engine::Vec2;

using layout::box;
using layout::label;

engine::Button& button(const std::string& name, Object& parent, Vec2 min, Vec2 max, const std::string& caption,
                       std::function<void()> onClick)
{
    engine::Button& b = layout::button(name, parent, min, max, layout::kAccent, caption);
    b.onClick.subscribe(std::move(onClick));
    return b;
}

// Shown when the device has no usable web view: where to get one, and a blinking arrow at
// the store button.
Object& buildWebViewWarning(Object& camera, SplashScene& splash)
{
    Object& panel = box("webviewWarn", camera, {0.06f, 0.3f}, {0.94f, 0.7f});
    panel.addComponent<engine::Image>().setColor(layout::kPanel);
    label("txtWarn", panel, {0.06f, 0.5f}, {0.94f, 0.94f}, 40,
          "This game needs the Android System WebView.\nInstall or enable it, then come back.");
    button("btnGotoStore", panel, {0.08f, 0.1f}, {0.46f, 0.32f}, "STORE", [&splash] { splash.OnClickGotoStore(); });
    button("btnGotoSetting", panel, {0.54f, 0.1f}, {0.92f, 0.32f}, "SETTINGS",
           [&splash] { splash.OnClickGotoSetting(); });
    Object& arrow = box("arrow", panel, {0.2f, 0.33f}, {0.34f, 0.45f});
    arrow.addComponent<engine::Image>().setColor(layout::kAccent);
    panel.addComponent<ArrowEffect>().arrowObj = arrow.weak_from_this();
    panel.setActive(false);
    return panel;
}

} // namespace

void layoutSplashScene(engine::Runtime& runtime)
{
    Object& camera = Object::create("Main Camera");
    engine::rectTransformOf(camera).stretchToParent();
    auto& background = camera.addComponent<engine::Image>();
    background.setColor(Color::black());
    background.setRaycastTarget(false);

    // Before anything else can run, so the opening address is taken and later deep links are
    // heard. Each pass of the splash carries one; the one-shot flag keeps later ones idle.
    Object::create("DeepLinkManager").addComponent<DeepLinkManager>();

    // The push SDK is started once per process, early, and its opened-notification handler
    // must live through every scene, so its object persists.
    if (!runtime.findFirst<OneSignalManager>()) {
        Object& push = Object::create("OneSignalManager");
        push.markPersistent();
        push.addComponent<OneSignalManager>();
    }

    Object& holder = Object::create("SplashScene");
    auto& splash = holder.addComponent<SplashScene>();

    Object& image = box("fadeImage", camera, {0, 0}, {1, 1});
    auto& fadeImage = image.addComponent<engine::Image>();
    static const std::shared_ptr<engine::Sprite> picture = splashPicture();
    fadeImage.setSprite(picture);
    fadeImage.setColor(Color::white());
    fadeImage.setRaycastTarget(false);
    splash.fadeImage = &fadeImage;

    splash.txtInfo = &label("txtInfo", camera, {0.1f, 0.05f}, {0.9f, 0.12f}, 32, "");
    splash.webviewWarn = &buildWebViewWarning(camera, splash);
}

} // namespace vantrel
