// The page's deep-link queries, its Facebook social commands and the review request.

#include "app/common/analytics/AppsFlyerManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/page/MessageArgs.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/common/page/ScriptCall.hpp"
#include "app/common/remote/Util.hpp"
#include "app/common/review/IARManager.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "app/game/ingame/PageCommands.hpp"
#include "app/game/ingame/SceneSupport.hpp"
#include "engine/Runtime.hpp"
#include "sdk/facebook/FacebookSdk.hpp"

namespace vantrel {

namespace {

using Message = sdk::WebViewMessage;
using scene_support::facebookLoggedIn;

constexpr const char* kNoFacebookLogin = "no Facebook login";

void getDeeplinkValue(InGameScene& scene, const Message&)
{
    scene.sendScript(scriptCall(page::kDeeplinkResult, {Util::Base64Encoding(Environment::deeplink_value)}));
}

void getDlData(InGameScene& scene, const Message&)
{
    // The one call whose arguments have no space between them.
    scene.sendScript(scriptCallNoSpace(page::kDeeplinkResultV2,
                                       {Util::Base64Encoding(Environment::deeplink_value),
                                        Util::Base64Encoding(AppsFlyerManager::Instance().af_deeplink_value)}));
}

void getAfDeeplinkValue(InGameScene& scene, const Message&)
{
    scene.sendScript(
        scriptCall(page::kAfDeeplinkResult, {Util::Base64Encoding(AppsFlyerManager::Instance().af_deeplink_value)}));
}

// A command that needs a Facebook login starts one; once it completes the app starts over
// and signs in silently with it.
void signInFirst(InGameScene& scene)
{
    LoginManager& login = LoginManager::Instance();
    // Cleared before the login starts, so a value left by an earlier attempt does not carry over
    // into this one.
    login.linkTempInfo.linking = false;
    // Both result slots are filled before the login is started, so that even an immediate answer
    // finds them. A failure goes back to the page through the scene.
    login.cbLoginFailed = engine::whileAlive(scene, &InGameScene::loginFailed);
    // Captures nothing from the scene, so it needs no whileAlive guard and still works if the
    // scene has gone by then.
    login.cbLoginComplete = [] { engine::Runtime::current().loadScene("SplashScene"); };
    login.OnClickFacebookLogin();
}

std::string shareOutcome(const sdk::FacebookDialogResult& result)
{
    // Cancelling wins over any error text. Otherwise the error is passed on as it is, so a result
    // with no error gives an empty outcome.
    if (result.cancelled)
        return "cancelled";
    return result.error;
}

void friends(InGameScene& scene, const Message&)
{
    // Unlike friendFind, this one does not start a login; the request is just ignored with a
    // reason.
    if (!facebookLoggedIn())
        return ignoreMessage(kNoFacebookLogin);
    sdk::facebook().graphGet("/me/friends", engine::whileAlive(scene, &InGameScene::callbackFriends));
}

void friendFind(InGameScene& scene, const Message&)
{
    // The command is not kept while the player signs in. Login completion loads the splash scene,
    // so the page has to send the command again afterwards.
    if (!facebookLoggedIn()) {
        signInFirst(scene);
        return;
    }
    // The dialog's result is dropped; the page gets no answer to this command.
    sdk::facebook().openFriendFinderDialog([](const sdk::FacebookDialogResult&) {});
}

// The four share texts, read in order; false at the first empty one, which is the reason.
bool readShareContent(const Message& message, sdk::FacebookShareContent& content)
{
    // Each key is paired with a pointer to the field it fills, so the order of this list is also
    // the order of checking. With a url given and an empty title, the reason names "title", and
    // description and image are not read.
    for (auto [key, field] : {std::pair{"url", &content.contentURL}, std::pair{"title", &content.contentTitle},
                              std::pair{"description", &content.contentDescription},
                              std::pair{"image", &content.photoURL}}) {
        *field = arg(message, key);
        // Fields read before the empty one stay filled, so the caller must not use the content
        // after a false return.
        if (field->empty()) {
            ignoreEmpty(key);
            return false;
        }
    }
    return true;
}

void shareWith(InGameScene& scene, const Message& message, std::string_view pageFunction)
{
    sdk::FacebookShareContent content;
    if (!readShareContent(message, content))
        return;
    // The callback keeps pageFunction as a view, not a copy, and runs after this function has
    // returned. The text behind it must therefore outlive the dialog: pass a constant, not a
    // temporary string.
    sdk::facebook().shareLink(content, engine::whileAlive(scene, [pageFunction](InGameScene& alive, const sdk::FacebookDialogResult& result) {
        // The outcome may be free text from the SDK, so it is encoded before it goes into the
        // script.
        alive.sendScript(scriptCall(pageFunction, {Util::Base64Encoding(shareOutcome(result))}));
    }));
}

void share(InGameScene& scene, const Message& message)
{
    // Checked before the share texts are read, so without a login even a message with empty texts
    // starts the sign-in.
    if (!facebookLoggedIn()) {
        signInFirst(scene);
        return;
    }
    shareWith(scene, message, page::kShare);
}

void shareForInvite(InGameScene& scene, const Message& message)
{
    // An invite share without a login is refused, where a plain share would start the sign-in. The
    // two differ otherwise only in the page function that gets the outcome.
    if (!facebookLoggedIn())
        return ignoreMessage(kNoFacebookLogin);
    shareWith(scene, message, page::kShareForInvite);
}

void shareLink(InGameScene&, const Message&)
{
    // The opposite condition to share: a logged-in player is turned away here.
    if (facebookLoggedIn())
        return ignoreMessage("shared only without a Facebook login");
    // The content comes wholly from the scene's constants; nothing in the message is read, and the
    // result is not reported to the page.
    sdk::FacebookShareContent content;
    content.contentURL = InGameScene::kShareLinkContentUrl;
    content.contentTitle = InGameScene::kShareLinkTitle;
    content.contentDescription = InGameScene::kShareLinkDescription;
    content.photoURL = InGameScene::kShareLinkPictureUrl;
    sdk::facebook().shareLink(content, [](const sdk::FacebookDialogResult&) {});
}

void appReview(InGameScene&, const Message&)
{
    IARManager::Instance().AppReviewRequest();
}

constexpr PageCommand kDeepLinkCommands[] = {
    {"get_deeplink_value", getDeeplinkValue},
    {"get_dl_data", getDlData},
    {"get_af_deeplink_value", getAfDeeplinkValue},
};

// "friend_find" and "apprequest" run the same handler, so a change to friendFind affects both.
constexpr PageCommand kSocialCommands[] = {
    {"friends", friends},
    {"friend_find", friendFind},
    {"apprequest", friendFind},
    {"share", share},
    {"shareForInvite", shareForInvite},
    {"sharelink", shareLink},
    {"app_review", appReview},
};

} // namespace

// The span refers to a table with static storage, so it stays valid for as long as the program
// runs.
std::span<const PageCommand> deepLinkCommands()
{
    return kDeepLinkCommands;
}

std::span<const PageCommand> socialCommands()
{
    return kSocialCommands;
}

} // namespace vantrel
