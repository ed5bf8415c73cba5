// Commands that act on the game scene and the app themselves, and those the page may send
// without effect.

#include "app/common/config/Environment.hpp"
#include "app/common/page/AppCommands.hpp"
#include "app/common/page/MessageArgs.hpp"
#include "app/common/popup/PopupManager.hpp"
#include "app/common/remote/Util.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "app/game/ingame/PageCommands.hpp"
#include "engine/Runtime.hpp"

#include <stdexcept>

namespace vantrel {

namespace {

using Message = sdk::WebViewMessage;

void close(InGameScene& scene, const Message&)
{
    scene.closeWebView();
    page::closeApp();
}

void gotoGame(InGameScene& scene, const Message&)
{
    scene.gotoInGame();
}

void updateFrame(InGameScene& scene, const Message&)
{
    // The rectangle set at the start again, not a new one.
    if (scene.webView)
        scene.webView->updateFrame();
}

void onJsError(InGameScene& scene, const Message&)
{
    scene.showNetworkError();
}

void openUrl(InGameScene&, const Message& message)
{
    page::openUrl(arg(message, "url"));
}

void popupCommon(InGameScene&, const Message& message)
{
    const std::string& desc = arg(message, "desc");
    const std::string& btnOk = arg(message, "btn_ok");
    if (desc.empty())
        return ignoreEmpty("desc");
    PopupManager::Instance().ShowPopup_Common(COMMON_POPUP_TYPE::COMMON, desc, btnOk, nullptr);
}

void popupError(InGameScene&, const Message& message)
{
    const std::string& desc = arg(message, "desc");
    const std::string& btnOk = arg(message, "btn_ok");
    // No action of our own: the error popup's default one goes back to the splash scene.
    if (desc.empty())
        return ignoreEmpty("desc");
    PopupManager::Instance().ShowPopup_Error(desc, btnOk, nullptr);
}

void requestApi(InGameScene& scene, const Message& message)
{
    // The page's fire-and-forget request: nothing it does, an absent cmd included, is an error.
    const std::string_view* cmd = findArg(message, "cmd");
    if (!cmd)
        return ignoreMessage(MissingArgument(message, "cmd").why());
    if (cmd->empty())
        return ignoreEmpty("cmd");
    try {
        Util::GetRequestAPI(scene, std::string(*cmd), nullptr, nullptr);
    } catch (...) {
        // Fire and forget: the page expects no answer.
    }
}

void firebaseTestException(InGameScene&, const Message&)
{
    // Lets the review build check that page errors reach the crash reporter.
    if (Environment::vantrelURL == Environment::baseURL_REVIEW)
        throw std::runtime_error("test exception please ignore");
    ignoreMessage("only in the review build");
}

void noEffect(InGameScene&, const Message&)
{
    acceptWithoutEffect();
}

void sendMessageLine(InGameScene&, const Message& message)
{
    acceptWithoutEffect();
    try {
        (void)arg(message, "userkeys");
        (void)arg(message, "template");
    } catch (...) {
        // The command does nothing; an absent argument changes nothing.
    }
}

void nonGameLineFriends(InGameScene&, const Message& message)
{
    (void)arg(message, "offset");
    (void)arg(message, "limit");
    acceptWithoutEffect();
}

constexpr PageCommand kCommands[] = {
    {"close", close},
    {"goto_game", gotoGame},
    {"updateframe", updateFrame},
    {"on_js_error", onJsError},
    {"openurl", openUrl},
    {"popup_common", popupCommon},
    {"popup_error", popupError},
    {"requestAPI", requestApi},
    {"firebase_test_exception", firebaseTestException},
    {"start_game", noEffect},
    {"customUpdate", noEffect},
    {"payment", noEffect},
    {"preload_progress", noEffect},
    {"preload_complete", noEffect},
    {"interstitialAd", noEffect},
    {"rewardedAd", noEffect},
    {"noti_agree", noEffect},
    {"sendMessageLine", sendMessageLine},
    {"nongamelinefriends", nonGameLineFriends},
};

} // namespace

std::span<const PageCommand> sceneControlCommands()
{
    return kCommands;
}

} // namespace vantrel
