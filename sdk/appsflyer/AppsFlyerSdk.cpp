/*
 * Fronts the attribution SDK and reads the deep-link results it delivers. The calls that
 * configure, start or send are reported first and then forwarded to the Impl method of the
 * concrete SDK; getAppsFlyerId() is forwarded without a report. Parsing needs no installed SDK:
 * parseDeepLinkResult() turns a subscriber's text into a DeepLinkResult, whose deepLinkValue()
 * then looks up single parameters.
 */
#include "sdk/appsflyer/AppsFlyerSdk.hpp"

#include "sdk/Sandbox.hpp"

#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kName = "appsflyer";

std::unique_ptr<AppsFlyerSdk>& installed()
{
    static std::unique_ptr<AppsFlyerSdk> sdk;
    return sdk;
}

// Accepts the number or the exact upper-case name, so 1 and "NOT_FOUND" mean the same. Everything
// else, such as 3, 1.0, "found" or null, ends in the throw at the bottom.
DeepLinkResult::Status statusOf(const nlohmann::json& status)
{
    if (status.is_number_integer()) {
        switch (status.get<int>()) {
        case 0: return DeepLinkResult::Status::Found;
        case 1: return DeepLinkResult::Status::NotFound;
        case 2: return DeepLinkResult::Status::Error;
        default: break;
        }
    } else if (status.is_string()) {
        const auto& text = status.get_ref<const std::string&>();
        if (text == "FOUND")
            return DeepLinkResult::Status::Found;
        if (text == "NOT_FOUND")
            return DeepLinkResult::Status::NotFound;
        if (text == "ERROR")
            return DeepLinkResult::Status::Error;
    }
    throw std::invalid_argument("deep-link result has no known status");
}

} // namespace

void AppsFlyerSdk::initSDK(const std::string& devKey, const std::string& appId, AppsFlyerConversionHandlers handlers)
{
    // The dev key is a credential of the app: only whether one was given is reported.
    reportCall(kName, "initSDK", {{"devKeySet", !devKey.empty()}, {"appId", appId}});
    initSDKImpl(devKey, appId, std::move(handlers));
}

void AppsFlyerSdk::enableTCFDataCollection(bool enable)
{
    reportCall(kName, "enableTCFDataCollection", {{"enable", enable}});
    enableTCFDataCollectionImpl(enable);
}

void AppsFlyerSdk::subscribeDeepLinks(std::function<void(const std::string&)> onDeepLinking)
{
    reportCall(kName, "subscribeDeepLinks");
    subscribeDeepLinksImpl(std::move(onDeepLinking));
}

void AppsFlyerSdk::setIsDebug(bool debug)
{
    reportCall(kName, "setIsDebug", {{"debug", debug}});
    setIsDebugImpl(debug);
}

void AppsFlyerSdk::startSDK()
{
    reportCall(kName, "startSDK");
    startSDKImpl();
}

std::string AppsFlyerSdk::getAppsFlyerId()
{
    return getAppsFlyerIdImpl();
}

void AppsFlyerSdk::setCustomerUserId(const std::string& id)
{
    reportCall(kName, "setCustomerUserId", {{"id", id}});
    setCustomerUserIdImpl(id);
}

void AppsFlyerSdk::sendEvent(const std::string& name, const AppsFlyerEventValues& values)
{
    // An array of pairs keeps the order and repeated keys, which a JSON object would lose: a=1,
    // a=2 is reported as [["a","1"],["a","2"]].
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, value] : values)
        list.push_back(nlohmann::json::array({key, value}));
    reportCall(kName, "sendEvent", {{"name", name}, {"values", list}});
    sendEventImpl(name, values);
}

bool DeepLinkResult::deepLinkValue(const std::string& key, std::string& value) const
{
    // deepLink is a public member and may have been set to something other than an object. On
    // every false return, value keeps what the caller had in it.
    if (!deepLink.is_object())
        return false;
    auto it = deepLink.find(key);
    if (it == deepLink.end() || it->is_null())
        return false;
    // dump() would put quotes around a string, so strings are copied directly; 7 becomes "7" and
    // true becomes "true".
    value = it->is_string() ? it->get<std::string>() : it->dump();
    return true;
}

DeepLinkResult parseDeepLinkResult(const std::string& response)
{
    // The false turns off parse exceptions: malformed text comes back as a discarded value and
    // ends in the same std::invalid_argument as a non-object.
    auto json = nlohmann::json::parse(response, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw std::invalid_argument("deep-link result is not a JSON object");
    DeepLinkResult result;
    auto status = json.find("status");
    if (status == json.end())
        throw std::invalid_argument("deep-link result has no status");
    result.status = statusOf(*status);
    // Only the status is required. A deepLink or error that is absent or of the wrong type leaves
    // the default, so {"status": 1} gives NotFound, an empty object and "".
    auto link = json.find("deepLink");
    if (link != json.end() && link->is_object())
        result.deepLink = *link;
    auto error = json.find("error");
    if (error != json.end() && error->is_string())
        result.error = error->get<std::string>();
    return result;
}

// The reference holds only until setAppsFlyer() replaces or removes the SDK.
AppsFlyerSdk& appsFlyer()
{
    if (!installed())
        throw std::logic_error("no attribution SDK installed");
    return *installed();
}

AppsFlyerSdk* appsFlyerOrNull()
{
    return installed().get();
}

void setAppsFlyer(std::unique_ptr<AppsFlyerSdk> sdk)
{
    installed() = std::move(sdk);
}

} // namespace sdk
