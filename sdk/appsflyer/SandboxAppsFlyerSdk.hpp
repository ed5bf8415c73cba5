#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/appsflyer/AppsFlyerSdk.hpp"

#include <filesystem>

namespace sdk {

// The device as the attribution sandbox sees it.
struct AppsFlyerFacts {
    // Where the device's AppsFlyer id is kept; empty keeps it in memory for this object only.
    std::filesystem::path dataDir;
};

// AppsFlyer in its test mode. Starting gives the device a stable id, made once per install
// and kept on disk, and reports an organic install on the next frame.
//
// Injected events (delivered at once): "conversion" {"data": object or text} to the conversion
// handler, "deeplink" {"response": object or text} to the deep-link subscriber.
class SandboxAppsFlyerSdk final : public AppsFlyerSdk, public Sandbox {
public:
    explicit SandboxAppsFlyerSdk(AppsFlyerFacts facts = {});

    bool inject(const std::string& event, const nlohmann::json& fields) override;

    struct SentEvent {
        std::string name;
        AppsFlyerEventValues values;
        bool operator==(const SentEvent&) const = default;
    };
    const std::vector<SentEvent>& events() const { return m_events; }
    const std::string& customerUserId() const { return m_customerUserId; }
    const std::string& devKey() const { return m_devKey; }
    const std::string& appId() const { return m_appId; }
    bool tcfDataCollection() const { return m_tcf; }
    bool debug() const { return m_debug; }
    bool started() const { return m_started; }

    static constexpr const char* kIdFileName = "appsflyer_id";
    // The form of an id: milliseconds since the epoch (13 digits), "-", 19 random digits.
    static bool isValidId(const std::string& id);

protected:
    void initSDKImpl(const std::string& devKey, const std::string& appId, AppsFlyerConversionHandlers handlers) override;
    void enableTCFDataCollectionImpl(bool enable) override;
    void subscribeDeepLinksImpl(std::function<void(const std::string&)> onDeepLinking) override;
    void setIsDebugImpl(bool debug) override;
    void startSDKImpl() override;
    std::string getAppsFlyerIdImpl() override;
    void setCustomerUserIdImpl(const std::string& id) override;
    void sendEventImpl(const std::string& name, const AppsFlyerEventValues& values) override;

private:
    // Reads the kept id, or makes and keeps one; true when it was made now.
    bool loadOrCreateId();

    AppsFlyerFacts m_facts;
    bool m_initialised = false;
    bool m_started = false;
    bool m_tcf = false;
    bool m_debug = false;
    std::string m_devKey;
    std::string m_appId;
    std::string m_id;
    std::string m_customerUserId;
    AppsFlyerConversionHandlers m_handlers;
    std::function<void(const std::string&)> m_onDeepLinking;
    std::vector<SentEvent> m_events;
};

} // namespace sdk
