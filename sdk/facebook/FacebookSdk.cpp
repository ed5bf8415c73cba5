/*
 * Forms the public face of the social-login SDK and keeps the process's one instance. Calls that
 * act are reported through reportCall with their arguments and then passed to the matching Impl
 * method. Handlers go through orNothing() on the way, so an implementation can call them without
 * testing for empty ones. The installed instance sits in a single static pointer behind
 * facebook(), facebookOrNull() and setFacebook().
 */
#include "sdk/facebook/FacebookSdk.hpp"

#include "sdk/Sandbox.hpp"

#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kName = "facebook";

// A handler left empty by the caller still gets called; a no-op keeps implementations simple.
template<typename Handler>
Handler orNothing(Handler handler)
{
    if (handler)
        return handler;
    // Takes any arguments, so one body fits an InitHandler, which gets none, as well as a
    // HideHandler, which gets a bool.
    return [](auto&&...) {};
}

// Builds an array of pairs rather than an object, which keeps the caller's order and repeated
// keys: a=1, a=2 becomes [["a","1"],["a","2"]].
nlohmann::json paramsJson(const FacebookEventParams& params)
{
    nlohmann::json out = nlohmann::json::array();
    for (auto& [key, value] : params)
        out.push_back({key, value});
    return out;
}

std::unique_ptr<FacebookSdk>& installed()
{
    // Created empty on the first call, so it can be used from other files' static initialisers.
    static std::unique_ptr<FacebookSdk> sdk;
    return sdk;
}

} // namespace

void FacebookSdk::init(InitHandler onInitComplete, HideHandler onHide)
{
    reportCall(kName, "init");
    initImpl(orNothing(std::move(onInitComplete)), orNothing(std::move(onHide)));
}

void FacebookSdk::logInWithReadPermissions(const std::vector<std::string>& permissions, LoginHandler onResult)
{
    reportCall(kName, "logInWithReadPermissions", {{"permissions", permissions}});
    logInImpl(permissions, orNothing(std::move(onResult)));
}

void FacebookSdk::logOut()
{
    reportCall(kName, "logOut");
    logOutImpl();
}

void FacebookSdk::refreshCurrentAccessToken(RefreshHandler onResult)
{
    reportCall(kName, "refreshCurrentAccessToken");
    refreshImpl(orNothing(std::move(onResult)));
}

void FacebookSdk::graphGet(const std::string& query, GraphHandler onResult)
{
    reportCall(kName, "graphGet", {{"query", query}});
    graphGetImpl(query, orNothing(std::move(onResult)));
}

void FacebookSdk::shareLink(const FacebookShareContent& content, DialogHandler onResult)
{
    reportCall(kName, "shareLink",
        {{"contentURL", content.contentURL}, {"contentTitle", content.contentTitle},
            {"contentDescription", content.contentDescription}, {"photoURL", content.photoURL}});
    shareLinkImpl(content, orNothing(std::move(onResult)));
}

void FacebookSdk::openFriendFinderDialog(DialogHandler onResult)
{
    reportCall(kName, "openFriendFinderDialog");
    friendFinderImpl(orNothing(std::move(onResult)));
}

void FacebookSdk::activateApp()
{
    reportCall(kName, "activateApp");
    activateAppImpl();
}

void FacebookSdk::logAppEvent(const std::string& name, double valueToSum, const FacebookEventParams& params)
{
    reportCall(kName, "logAppEvent", {{"name", name}, {"valueToSum", valueToSum}, {"params", paramsJson(params)}});
    logAppEventImpl(name, valueToSum, params);
}

void FacebookSdk::logPurchase(double amount, const std::string& currency, const FacebookEventParams& params)
{
    reportCall(kName, "logPurchase", {{"amount", amount}, {"currency", currency}, {"params", paramsJson(params)}});
    logPurchaseImpl(amount, currency, params);
}

FacebookSdk& facebook()
{
    if (!installed())
        throw std::logic_error("no Facebook SDK installed");
    return *installed();
}

FacebookSdk* facebookOrNull()
{
    return installed().get();
}

// Destroys the instance installed before, so references from facebook() must not be kept across
// this call. Null uninstalls it, after which facebook() throws.
void setFacebook(std::unique_ptr<FacebookSdk> sdk)
{
    installed() = std::move(sdk);
}

} // namespace sdk
