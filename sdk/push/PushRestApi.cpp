/*
 * Cancels a scheduled push through the service's REST API and keeps the sandbox in step with the
 * outcome. The id is encoded into the address, the DELETE blocks the caller, and only a successful
 * response removes the push from the sandbox. One process-wide instance is created on demand or
 * replaced by the host.
 */
#include "sdk/push/PushRestApi.hpp"

#include "sdk/Sandbox.hpp"
#include "sdk/push/SandboxPushSdk.hpp"

namespace sdk {

namespace {

// Letters, digits and "-._~" stay; every other byte becomes %XX.
std::string percentEncode(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Reading bytes as unsigned keeps both table indexes within 0 to 15, even for UTF-8 bytes
    // above 0x7F. For example '/' is 0x2F and becomes "%2F".
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::unique_ptr<PushRestApi>& installed()
{
    static std::unique_ptr<PushRestApi> api;
    return api;
}

} // namespace

PushRestApi::PushRestApi(std::string baseUrl, std::chrono::milliseconds timeout)
    : m_baseUrl(std::move(baseUrl))
    , m_timeout(timeout)
{
    // cancelUrl() adds its own leading slash, so "host//" is stored as "host" to avoid a doubled
    // one.
    while (!m_baseUrl.empty() && m_baseUrl.back() == '/')
        m_baseUrl.pop_back();
}

std::string PushRestApi::cancelUrl(const std::string& appId, const std::string& notificationId) const
{
    return m_baseUrl + "/api/v1/notifications/" + percentEncode(notificationId) + "?app_id=" + percentEncode(appId);
}

engine::HttpResponse PushRestApi::cancelNotification(const std::string& appId, const std::string& notificationId) const
{
    reportCall("push", "restCancelNotification", {{"id", notificationId}});
    engine::HttpResponse response = engine::httpSend("DELETE", cancelUrl(appId, notificationId), "", {}, m_timeout);
    // The push sandbox stands in for the service's delivery: what the service cancelled
    // never reaches the device. A refused or lost request leaves the push to come.
    if (response.ok())
        if (auto* sandbox = dynamic_cast<SandboxPushSdk*>(pushOrNull()))
            sandbox->cancelScheduled(notificationId);
    return response;
}

PushRestApi& pushRest()
{
    if (!installed())
        installed() = std::make_unique<PushRestApi>();
    return *installed();
}

void setPushRest(std::unique_ptr<PushRestApi> api)
{
    // Destroys the previous instance, so references from pushRest() must not outlive this call.
    // After a null, the next pushRest() builds a default one.
    installed() = std::move(api);
}

} // namespace sdk
