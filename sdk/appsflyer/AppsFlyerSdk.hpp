#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sdk {

// The attribution results the SDK delivers, each with its data as a JSON text. Always on
// the main thread, on a frame after the call that caused them.
struct AppsFlyerConversionHandlers {
    std::function<void(const std::string& conversionData)> onConversionDataSuccess;
    std::function<void(const std::string& error)> onConversionDataFail;
    std::function<void(const std::string& attributionData)> onAppOpenAttribution;
    std::function<void(const std::string& error)> onAppOpenAttributionFailure;
};

using AppsFlyerEventValues = std::vector<std::pair<std::string, std::string>>;

// The AppsFlyer attribution SDK.
class AppsFlyerSdk {
public:
    virtual ~AppsFlyerSdk() = default;

    // Sets the dev key and the App Store app id ("" off Apple platforms) and who receives the
    // conversion results. Nothing is measured before startSDK.
    void initSDK(const std::string& devKey, const std::string& appId, AppsFlyerConversionHandlers handlers);
    // Lets the SDK read the IAB TCF consent data that the consent platform stores on the device.
    void enableTCFDataCollection(bool enable);
    // Deep-link results (found, not found or error), as the JSON text of the SDK's result.
    void subscribeDeepLinks(std::function<void(const std::string& response)> onDeepLinking);
    void setIsDebug(bool debug);
    // Starts measuring: conversion data comes on a later frame. Without initSDK it does nothing.
    void startSDK();
    // The device's AppsFlyer id; "" before startSDK.
    std::string getAppsFlyerId();
    void setCustomerUserId(const std::string& id);
    // Events are kept and sent when they can be; nothing is reported back.
    void sendEvent(const std::string& name, const AppsFlyerEventValues& values);

protected:
    virtual void initSDKImpl(const std::string& devKey, const std::string& appId,
        AppsFlyerConversionHandlers handlers) = 0;
    virtual void enableTCFDataCollectionImpl(bool enable) = 0;
    virtual void subscribeDeepLinksImpl(std::function<void(const std::string&)> onDeepLinking) = 0;
    virtual void setIsDebugImpl(bool debug) = 0;
    virtual void startSDKImpl() = 0;
    virtual std::string getAppsFlyerIdImpl() = 0;
    virtual void setCustomerUserIdImpl(const std::string& id) = 0;
    virtual void sendEventImpl(const std::string& name, const AppsFlyerEventValues& values) = 0;
};

// The SDK's deep-link result, read from its JSON text.
struct DeepLinkResult {
    enum class Status { Found = 0, NotFound = 1, Error = 2 };
    Status status = Status::NotFound;
    // The deep link's parameters (an object, empty unless found), and the error text if any.
    nlohmann::json deepLink = nlohmann::json::object();
    std::string error;

    // The text of a deep-link parameter (a number or flag as it is written); false when absent.
    bool deepLinkValue(const std::string& key, std::string& value) const;
};

// Reads {"status": "FOUND"|"NOT_FOUND"|"ERROR" or 0|1|2, "deepLink": {...}, "error": "..."}.
// Throws std::invalid_argument when the text is not such an object.
DeepLinkResult parseDeepLinkResult(const std::string& response);

// The process's attribution SDK; appsFlyer() throws std::logic_error while none is installed.
AppsFlyerSdk& appsFlyer();
AppsFlyerSdk* appsFlyerOrNull();
void setAppsFlyer(std::unique_ptr<AppsFlyerSdk> sdk);

} // namespace sdk
