/*
 * Stores the address the app was opened with, and its query, in Environment and applies the
 * launcher options found there. onCreate feeds one handler from two sources: later activation
 * events and the address already present at start. The handler cuts the query into key and value
 * pairs for applyOption, which writes to Environment, the PrefStore, the login service or
 * NativeUtil. Environment::m_bFirstLauncherCmdExec is the gate: a call to the handler closes it,
 * and while it is closed further calls change nothing.
 */
#include "app/common/deeplink/DeepLinkManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/device/NativeUtil.hpp"
#include "app/common/login/LoginManager.hpp"
#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"

#include <vector>

namespace vantrel {

namespace {

// Every piece between separators, empty ones included: "a?" gives "a" and "".
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The search resumes behind the inserted text, so a replacement that itself contains from is not
// replaced again. from must not be empty: it would match at every position and the loop would find
// no end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

void DeepLinkManager::onCreate()
{
    engine::Application& app = runtime().app();
    app.deepLinkActivated.subscribe([](const std::string& url) { onDeepLinkActivated(url); });
    if (!app.absoluteURL.empty())
        onDeepLinkActivated(app.absoluteURL);
}

void DeepLinkManager::onDeepLinkActivated(const std::string& url)
{
    if (!url.empty() && Environment::m_bFirstLauncherCmdExec) {
        // The space stands in for "%20" in the address only; the query keeps it as sent.
        Environment::launch_url = replaceAll(url, "%20", " ");
        std::vector<std::string> pieces = split(url, '?');
        if (pieces.size() >= 2) {
            Environment::deeplink_value = pieces[1];
            for (const std::string& part : split(pieces[1], '&')) {
                std::vector<std::string> pair = split(part, '=');
                // "server=" is passed on with an empty value, while "server" and "a=b=c" give one
                // and three pieces and are ignored.
                if (pair.size() == 2)
                    applyOption(pair[0], pair[1]);
            }
        }
    }
    // Outside the if, so an empty address closes the gate too.
    Environment::m_bFirstLauncherCmdExec = false;
}

void DeepLinkManager::applyOption(const std::string& key, const std::string& value)
{
    if (key == kOptionServer) {
        if (value == "review") {
            Environment::vantrelURL = Environment::baseURL_REVIEW;
            Environment::review_set_by_launcher = true;
        }
    } else if (key == kOptionLoginInfoRemove) {
        if (value == "true") {
            LoginManager::Instance().deleteAccountData();
            engine::prefs().deleteKey(Environment::KEY_LINE_LOGIN_SYNC_MARKING);
            engine::prefs().deleteKey(Environment::KEY_LANGUAGE);
        }
    } else if (key == kOptionDisableCache) {
        if (value == "true")
            engine::prefs().setInt(Environment::KEY_JS_CACHE_CLEAR, 1);
    } else if (key == kOptionCountryCode) {
        NativeUtil::CountryCode = value;
    }
}

} // namespace vantrel
