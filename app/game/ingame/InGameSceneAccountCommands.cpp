// The page's analytics events ("logevent"), and its account, analytics and push commands.

#include "app/common/analytics/AppsFlyerManager.hpp"
#include "app/common/analytics/FirebaseManager.hpp"
#include "app/common/config/Environment.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/login/LoginManager.hpp"
#include "app/common/page/MessageArgs.hpp"
#include "app/common/push/OneSignalManager.hpp"
#include "app/game/ingame/InGameScene.hpp"
#include "app/game/ingame/PageCommands.hpp"
#include "app/game/ingame/SceneSupport.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/facebook/FacebookSdk.hpp"
#include "sdk/firebase/FirebaseSdk.hpp"
#include "sdk/push/PushSdk.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace vantrel {

namespace {

using Message = sdk::WebViewMessage;
using ParameterMap = OrderedMap<std::string, std::string>;

// "" gives no parameters; otherwise a JSON object whose members become texts, in the order
// the page wrote them (a number 1.5 becomes "1.5"). Anything else throws, ending the command.
ParameterMap parameterMap(const std::string& params)
{
    // A repeated use of this map by the three log commands means that one set of rules turns
    // "params" into texts for all of them.
    ParameterMap map;
    if (params.empty())
        return map;
    nlohmann::ordered_json object;
    try {
        // The ordered variant matters here: plain nlohmann::json sorts its keys, which would lose
        // the page's order before the loop below runs.
        object = nlohmann::ordered_json::parse(params);
    } catch (const std::exception& error) {
        // Rethrown as UnconvertedArgument, so unreadable text and JSON of the wrong kind leave
        // this function as the same type.
        throw UnconvertedArgument(error.what(), "params", "a JSON object");
    }
    // Text such as [1,2] or 5 parses without error but has no named members, so it needs a check
    // of its own.
    if (!object.is_object())
        throw UnconvertedArgument("params is not a JSON object", "params", "a JSON object");
    // Strings are taken without their quotes; everything else becomes its JSON text.
    // {"id":"a","n":5,"ok":true} gives "a", "5" and "true", and a nested object stays one JSON
    // string.
    for (const auto& [key, value] : object.items())
        map[key] = value.is_string() ? value.get<std::string>() : value.dump();
    return map;
}

// A plain decimal number, the whole text, of the argument or parameter key; throws otherwise.
// from_chars also reads "nan" and "inf", which are no amounts to sum or pay.
double decimal(const std::string& text, const std::string& key)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end with the end of the text rejects trailing characters: "1,5" stops at the comma
    // after reading 1 and throws. A value beyond the range of double sets error and throws as
    // well.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw UnconvertedArgument("not a number: \"" + text + "\"", key, "a number");
    return value;
}

// A signed whole number, the whole text of the argument key; "+60" is as good as "60". Throws
// otherwise.
std::int64_t wholeNumber(const std::string& text, const std::string& key)
{
    const char* begin = text.data();
    const char* last = begin + text.size();
    // The length test comes before begin[1] is read. A lone "+" keeps its sign and so fails below,
    // as does "+-5", which would otherwise pass as -5.
    if (begin != last && *begin == '+' && last - begin > 1 && begin[1] != '-')
        ++begin; // from_chars takes a minus sign only
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(begin, last, value);
    // Digits that overflow 64 bits set error, so such a number throws and is never clamped.
    if (begin == last || error != std::errc() || end != last)
        throw UnconvertedArgument("not a whole number: \"" + text + "\"", key, "a whole number");
    return value;
}

// The key is checked before "params" is parsed. Nothing is caught here, so a malformed "params"
// throws out of the command and no event is sent.
void logAppsFlyer(InGameScene&, const Message& message)
{
    const std::string& key = arg(message, "key");
    const std::string& params = arg(message, "params");
    if (key.empty())
        return ignoreEmpty("key");
    AppsFlyerManager::Instance().SendEvent(key, parameterMap(params));
}

void logFirebase(InGameScene&, const Message& message)
{
    const std::string& key = arg(message, "key");
    const std::string& params = arg(message, "params");
    if (key.empty())
        return ignoreEmpty("key");
    FirebaseManager::Instance().SendEvent(key, parameterMap(params));
}

// Unlike the other two log commands, this one catches conversion and SDK failures itself and turns
// them into an ignored message. A "purchase" makes two calls, the event with "valueToSum" and the
// purchase with the amount and currency found in "params".
void logFacebook(InGameScene&, const Message& message)
{
    const std::string& key = arg(message, "key");
    const std::string& valueToSum = arg(message, "valueToSum");
    const std::string& params = arg(message, "params");
    if (key.empty())
        return ignoreEmpty("key");
    // The page is never told: whatever fails here just logs less.
    try {
        ParameterMap map = parameterMap(params);
        sdk::FacebookEventParams eventParams(map.begin(), map.end());
        if (key == "purchase") {
            // With {"value":4.99,"currency":"USD"} the map holds the text "4.99", which decimal
            // turns back into a number for logPurchase.
            auto value = map.find("value");
            auto currency = map.find("currency");
            if (value == map.end() || currency == map.end() || value->second.empty() || currency->second.empty())
                return ignoreMessage("purchase without \"value\" and \"currency\" in \"params\"");
            // "valueToSum" is converted before anything is logged, so if it is no number neither
            // call is made. "value" is converted only after this event has gone out.
            sdk::facebook().logAppEvent(key, decimal(valueToSum, "valueToSum"), eventParams);
            sdk::facebook().logPurchase(decimal(value->second, "value"), currency->second, eventParams);
            return;
        }
        // Every event needs a numeric "valueToSum": an empty one makes decimal throw, and the
        // event is dropped.
        sdk::facebook().logAppEvent(key, decimal(valueToSum, "valueToSum"), eventParams);
    } catch (const sdk::MessageIgnoredError& error) {
        // An event that cannot be logged is only missing from the analytics.
        ignoreMessage(error.why());
    } catch (const std::exception& error) {
        ignoreMessage(std::string("not logged: ") + error.what());
    }
}

// Ends the Facebook session if there is one, deletes the account data, and only then leaves the
// scene, so the splash scene starts without that data.
void logout(InGameScene& scene, const Message& message)
{
    if (sdk::FacebookSdk* facebook = sdk::facebookOrNull(); facebook && facebook->isLoggedIn())
        facebook->logOut();
    LoginManager::Instance().deleteAccountData();
    // The one optional key: its absence is no failure.
    const std::string_view* close = findArg(message, "close");
    // Only the exact text "1" quits the app; a missing key or any other value goes back to the
    // splash scene.
    if (close && *close == "1")
        scene.runtime().app().quit();
    else
        scene.runtime().loadScene("SplashScene");
}

// Always quits, whereas logout can return to the splash scene. The cache can only be cleaned while
// there is a web view, which is null after closeWebView.
void deleteAccount(InGameScene& scene, const Message&)
{
    if (scene.webView)
        scene.webView->cleanCache();
    LoginManager::Instance().deleteAccountData();
    scene.runtime().app().quit();
}

void userInfo(InGameScene&, const Message& message)
{
    const std::string& id = arg(message, "id");
    if (id.empty())
        return ignoreEmpty("id");
    // Stored before the analytics calls, so the id is kept even when one of them fails.
    engine::prefs().setString(LoginKeys::LOGIN_UID_KEY, id);
    try {
        sdk::firebase().setUserId(id);
    } catch (const std::exception&) {
        // The id is stored; analytics only miss it.
    }
    AppsFlyerManager::Instance().setCustomerUserId(id);
}

void userActivity(InGameScene&, const Message&)
{
    AppsFlyerManager::Instance().setUserActivity();
}

// Takes its parameters straight from the message arguments, not from a JSON "params" as
// log_appsflyer does. With event "level_up" and level "5", it sends "level_up" with level = "5".
void appsFlyerEvent(InGameScene&, const Message& message)
{
    const std::string& event = arg(message, "event");
    if (event.empty())
        return ignoreEmpty("event");
    ParameterMap values;
    for (const auto& [key, value] : message.args)
        if (key != "event")
            values[std::string(key)] = value;
    AppsFlyerManager::Instance().SendEvent(event, values);
}

void localNoti(InGameScene&, const Message& message)
{
    const std::string& title = arg(message, "title");
    const std::string& msg = arg(message, "msg");
    const std::string& timeSec = arg(message, "time_sec");
    const std::string& givenTag = arg(message, "tag");
    const std::string& reset = arg(message, "reset");
    // The pairs point at the texts, so nothing is copied. The first empty one in this order is the
    // one reported; "tag" and "reset" may be empty.
    for (auto [key, value] : {std::pair{"title", &title}, std::pair{"msg", &msg}, std::pair{"time_sec", &timeSec}})
        if (value->empty())
            return ignoreEmpty(key);
    // Checked before the removal below, so without permission an earlier notification under the
    // same tag is left alone.
    if (scene_support::pushPermission() != sdk::PushPermission::Authorized)
        return ignoreMessage("notifications not permitted");
    // An empty tag is the title's; an empty reset means "1".
    const std::string& tag = givenTag.empty() ? title : givenTag;
    // The new notification carries the same tag, so the removal has to come before the posting.
    // Any other reset, such as "0", skips the removal.
    if (reset.empty() || reset == "1")
        OneSignalManager::RemoveNotification(tag);
    // A time that is not a whole number ends the command here, after the removal.
    OneSignalManager::sendPostNotification(title, msg, wholeNumber(timeSec, "time_sec"), tag);
}

// A notification that localnoti posted with an empty tag is found here under its title.
void removePushTag(InGameScene&, const Message& message)
{
    const std::string& tag = arg(message, "tag");
    if (tag.empty())
        return ignoreEmpty("tag");
    OneSignalManager::RemoveNotification(tag);
}

// Shared by "removepush_all" and by "setting" when push is switched off.
void removeAllPushes()
{
    sdk::push().clearAllNotifications();
    // Memory only: the next start reads the stored list again.
    OneSignalManager::m_localPush.clear();
}

void removePushAll(InGameScene&, const Message&)
{
    removeAllPushes();
}

void setting(InGameScene&, const Message& message)
{
    const std::string& push = arg(message, "push");
    // Switching off also removes the notifications; switching on again only enables push and
    // stores the flag, and brings none of them back.
    if (push == "0") {
        sdk::push().setPushEnabled(false);
        engine::prefs().setInt(Environment::KEY_PUSH, 0);
        removeAllPushes();
    } else if (push == "1") {
        sdk::push().setPushEnabled(true);
        engine::prefs().setInt(Environment::KEY_PUSH, 1);
    } else {
        // Neither the SDK nor the stored flag is touched for any other value.
        ignoreMessage("argument \"push\" is neither \"0\" nor \"1\"");
    }
}

void gotoNotificationSetting(InGameScene&, const Message&)
{
    NativeUtil::gotoNotificationSetting();
}

// These paths get a table of their own in the bridge, apart from the other commands. "log_growthy"
// is listed so that it counts as a known path, though it logs nothing.
constexpr PageCommand kLogEventCommands[] = {
    {"log_appsflyer", logAppsFlyer},
    {"log_firebase", logFirebase},
    {"log_facebook", logFacebook},
    {"log_growthy", [](InGameScene&, const Message&) { acceptWithoutEffect(); }},
};

// The bridge merges this group with the push group and others into one table using emplace, so a
// path used twice keeps the command from the earlier group.
constexpr PageCommand kAccountCommands[] = {
    {"logout", logout},
    {"delete_account", deleteAccount},
    {"user_info", userInfo},
    {"user_activity", userActivity},
    {"appsflyer", appsFlyerEvent},
};

constexpr PageCommand kPushCommands[] = {
    {"localnoti", localNoti},
    {"removepush_tag", removePushTag},
    {"removepush_all", removePushAll},
    {"setting", setting},
    {"goto_notification_setting", gotoNotificationSetting},
};

} // namespace

// The span refers to a constexpr array at namespace scope, so it stays valid for the whole run and
// callers need not copy it.
std::span<const PageCommand> logEventCommands()
{
    return kLogEventCommands;
}

std::span<const PageCommand> accountCommands()
{
    return kAccountCommands;
}

std::span<const PageCommand> pushCommands()
{
    return kPushCommands;
}

} // namespace vantrel
