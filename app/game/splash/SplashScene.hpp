#pragma once

#include "engine/Component.hpp"
#include "engine/Task.hpp"

#include <functional>
#include <string>

namespace engine {
class Image;
class Object;
class Text;
} // namespace engine

namespace vantrel {

// The first scene: brings up the app-wide services, loads the static data, fades the splash
// image in and out, and hands over to the login service once the static data and the advert
// SDK are ready. Without a usable web view it shows its warning panel instead. A restart of
// the flow enters it again; what is already up is then skipped.
class SplashScene : public engine::Component {
public:
    static constexpr const char* kNetworkUnstable = "Network connection unstable.\nCheck your network and try again\n\n";
    static constexpr const char* kLoginFailed = "LOGIN FAILED\n\n";
    static constexpr const char* kConfirm = "CONFIRM";
    static constexpr double kFirstWait = 0.5;
    static constexpr double kFadeWait = 3.0;
    static constexpr double kFadeSeconds = 1.2;

    // Set by the layout. Every one but fadeImage may be missing.
    engine::Image* fadeImage = nullptr;
    engine::Text* txtInfo = nullptr;
    engine::Object* serverSelect = nullptr;
    engine::Object* webviewWarn = nullptr;
    engine::Object* webviewOk = nullptr;
    bool m_bShowMediationDebugger = false;

    // Alpha of fadeImage down to 0 (FadeIn) or up to 1 (FadeOut) over fadeOutTime seconds of
    // game time, as a frame task; callback runs once the alpha is there. Both return at once.
    void FadeIn(float fadeOutTime, std::function<void()> callback);
    void FadeOut(float fadeOutTime, std::function<void()> callback);

    // The first-launch events have not been sent on this installation yet.
    bool getFirstLaunch() const;

    void OnClickGotoStore();
    void OnClickGotoSetting();
    void OnClickCloseTest();
    // Test-panel buttons of other builds; they do nothing here.
    void OnClickServerStage() {}
    void OnClickServerDev() {}
    void OnClickWebViewTest() {}
    void SetServerURL(const std::string& type) { (void)type; }

protected:
    void onCreate() override;
    void onEnable() override;
    void onStart() override;
    void onPause(bool paused) override;

private:
    void Init();
    void InitMaxSDK();
    void onStaticData(bool done);
    engine::Task activate();
    engine::Task fade(float duration, bool up, std::function<void()> callback);
    void nextScene();
    void sendLaunchEvents();
    void showWebViewWarning();

    bool m_staticLoading = false;
};

} // namespace vantrel
