#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sdk {

// The player's consent status as the platform knows it.
enum class ConsentStatus : int { Unknown = 0, NotRequired = 1, Required = 2, Obtained = 3 };
// The status named by text ("unknown", "not_required", "required", "obtained") or by number; nullopt otherwise.
std::optional<ConsentStatus> parseConsentStatus(const std::string& text);
std::string consentStatusName(ConsentStatus status);

struct ConsentError {
    int code = 0;
    std::string message;
};

struct ConsentRequestParameters {
    bool tagForUnderAgeOfConsent = false;
};

// The Google User Messaging Platform, as far as the app uses it. Everything is called and
// answered on the main thread; answers come on a later frame, never inside the call.
class ConsentSdk {
public:
    // No error, or why the platform could not answer (no network, bad configuration).
    using Done = std::function<void(const std::optional<ConsentError>& error)>;

    virtual ~ConsentSdk() = default;

    // Asks the platform for the player's consent information; the status is up to date once
    // done is called without an error.
    void requestConsentInfoUpdate(const ConsentRequestParameters& parameters, Done done);
    ConsentStatus consentStatus() const;
    // Loads the consent form and shows it when consent is required; done is called when the
    // player dismisses it, at once (on a later frame) when none is needed, or with the error
    // that kept it from loading or showing.
    void loadAndShowConsentFormIfRequired(Done done);

protected:
    virtual void requestConsentInfoUpdateImpl(const ConsentRequestParameters& parameters, Done done) = 0;
    virtual ConsentStatus consentStatusImpl() const = 0;
    virtual void loadAndShowConsentFormIfRequiredImpl(Done done) = 0;
};

// The process's consent platform. Hosts install the sandbox at process start; tests install
// what they need. consent() throws std::logic_error while none is installed.
ConsentSdk& consent();
ConsentSdk* consentOrNull();
void setConsent(std::unique_ptr<ConsentSdk> sdk);

} // namespace sdk
