/*
 * Keeps the process's one consent platform and puts a thin public layer over its virtual Impl
 * methods. The two requests are first reported through reportCall and then handed to the installed
 * implementation together with their callback, while reading the status is not reported. The same
 * name table turns statuses into text and back.
 */
#include "sdk/consent/ConsentSdk.hpp"

#include "sdk/Sandbox.hpp"

#include <array>
#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kName = "consent";

constexpr std::array<std::pair<ConsentStatus, const char*>, 4> kStatusNames{{
    {ConsentStatus::Unknown, "unknown"},
    {ConsentStatus::NotRequired, "not_required"},
    {ConsentStatus::Required, "required"},
    {ConsentStatus::Obtained, "obtained"},
}};

std::unique_ptr<ConsentSdk>& installed()
{
    static std::unique_ptr<ConsentSdk> sdk;
    return sdk;
}

} // namespace

// Matches exactly, by name or by plain decimal number: "required" and "2" both give Required,
// while "Required", "02" and "" give nullopt.
std::optional<ConsentStatus> parseConsentStatus(const std::string& text)
{
    for (const auto& [status, name] : kStatusNames)
        if (text == name || text == std::to_string(int(status)))
            return status;
    return std::nullopt;
}

std::string consentStatusName(ConsentStatus status)
{
    for (const auto& [value, name] : kStatusNames)
        if (value == status)
            return name;
    return "unknown";
}

void ConsentSdk::requestConsentInfoUpdate(const ConsentRequestParameters& parameters, Done done)
{
    reportCall(kName, "requestConsentInfoUpdate", {{"tagForUnderAgeOfConsent", parameters.tagForUnderAgeOfConsent}});
    // An empty done is passed on as it is, so an implementation has to test it before calling.
    requestConsentInfoUpdateImpl(parameters, std::move(done));
}

ConsentStatus ConsentSdk::consentStatus() const
{
    return consentStatusImpl();
}

void ConsentSdk::loadAndShowConsentFormIfRequired(Done done)
{
    reportCall(kName, "loadAndShowConsentFormIfRequired");
    loadAndShowConsentFormIfRequiredImpl(std::move(done));
}

ConsentSdk& consent()
{
    if (!installed())
        throw std::logic_error("no consent platform installed");
    return *installed();
}

ConsentSdk* consentOrNull()
{
    return installed().get();
}

// Destroys the platform installed before, so references from consent() must not be kept across
// this call. A null sdk leaves none installed.
void setConsent(std::unique_ptr<ConsentSdk> sdk)
{
    installed() = std::move(sdk);
}

} // namespace sdk
