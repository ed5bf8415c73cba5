#pragma once

#include "engine/http/Http.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace sdk {

// The push service's REST API, reached with the runtime's synchronous request. The host is
// a setting: hosts point it at the loopback game host, which stands in for the service.
class PushRestApi {
public:
    static constexpr const char* kPublicHost = "https://onesignal.com";
    // A dead network must not freeze the main thread, which waits for the request.
    static constexpr std::chrono::milliseconds kRequestTimeout{5000};

    explicit PushRestApi(std::string baseUrl = kPublicHost, std::chrono::milliseconds timeout = kRequestTimeout);

    const std::string& baseUrl() const { return m_baseUrl; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // DELETE <base>/api/v1/notifications/<id>?app_id=<app id>, no authorisation and no body;
    // blocks for at most the time-out. Fails (see HttpResponse::ok) on a network or
    // certificate error, the time-out, or an error status. A push the service cancelled is
    // no longer delivered by the push sandbox of the process.
    [[nodiscard]] engine::HttpResponse cancelNotification(const std::string& appId, const std::string& notificationId) const;

    // The address cancelNotification sends to. Both values are percent-encoded, so an id
    // read back from storage cannot change the path or the query.
    std::string cancelUrl(const std::string& appId, const std::string& notificationId) const;

private:
    std::string m_baseUrl;
    std::chrono::milliseconds m_timeout;
};

// The REST API of the running process; the first access makes one for the public host.
PushRestApi& pushRest();
void setPushRest(std::unique_ptr<PushRestApi> api);

} // namespace sdk
