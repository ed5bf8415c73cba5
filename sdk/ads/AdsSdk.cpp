/*
 * Forms the reporting layer in front of an advert SDK implementation. Public calls that change
 * something are first reported to the call observer and then passed to the matching Impl method,
 * so the observer sees a call before its effects; plain queries are passed on unreported. The file
 * also translates error codes to and from text and owns the process's one installed SDK.
 */
#include "sdk/ads/AdsSdk.hpp"

#include "sdk/Sandbox.hpp"

#include <array>
#include <charconv>
#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kName = "ads";

// Read in both directions, by adErrorCodeName and parseAdErrorCode. The array's size is written
// out, so a new row needs a new count; a code without a row is shown as its number.
constexpr std::array<std::pair<AdErrorCode, const char*>, 11> kErrorNames{{
    {AdErrorCode::Unspecified, "Unspecified"},
    {AdErrorCode::NoFill, "NoFill"},
    {AdErrorCode::AdLoadFailed, "AdLoadFailed"},
    {AdErrorCode::AdDisplayFailed, "AdDisplayFailed"},
    {AdErrorCode::NetworkError, "NetworkError"},
    {AdErrorCode::NetworkTimeout, "NetworkTimeout"},
    {AdErrorCode::NoNetwork, "NoNetwork"},
    {AdErrorCode::FullscreenAdAlreadyShowing, "FullscreenAdAlreadyShowing"},
    {AdErrorCode::FullscreenAdNotReady, "FullscreenAdNotReady"},
    {AdErrorCode::NoActivity, "NoActivity"},
    {AdErrorCode::DontKeepActivitiesEnabled, "DontKeepActivitiesEnabled"},
}};

std::unique_ptr<AdsSdk>& installed()
{
    static std::unique_ptr<AdsSdk> sdk;
    return sdk;
}

} // namespace

std::string adKindName(AdKind kind)
{
    return kind == AdKind::Rewarded ? "rewarded" : "interstitial";
}

std::string adErrorCodeName(int code)
{
    for (const auto& [value, name] : kErrorNames)
        if (int(value) == code)
            return name;
    return std::to_string(code);
}

// Undoes adErrorCodeName: names are tried first, then a decimal number, so a code without a name
// survives the round trip, as -42 to "-42" and back.
std::optional<int> parseAdErrorCode(const std::string& text)
{
    for (const auto& [value, name] : kErrorNames)
        if (text == name)
            return int(value);
    int code = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, code);
    // The number must use up the whole text: "204x" stops before the end and is refused. So are
    // "+5" and " 5", since from_chars takes neither a plus sign nor leading spaces, and a value
    // too large for int.
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return code;
}

void AdsSdk::setSdkInitializedHandler(InitializedHandler handler)
{
    // Only the call's name is reported, as a handler has no JSON form.
    reportCall(kName, "setSdkInitializedHandler");
    setSdkInitializedHandlerImpl(std::move(handler));
}

void AdsSdk::setSdkKey(const std::string& key)
{
    // The key itself stays out of the report.
    reportCall(kName, "setSdkKey", {{"length", key.size()}});
    setSdkKeyImpl(key);
}

void AdsSdk::setUserId(const std::string& userId)
{
    reportCall(kName, "setUserId", {{"userId", userId}});
    setUserIdImpl(userId);
}

void AdsSdk::initializeSdk()
{
    reportCall(kName, "initializeSdk");
    initializeSdkImpl();
}

bool AdsSdk::isInitialized() const
{
    return isInitializedImpl();
}

SdkConfiguration AdsSdk::configuration() const
{
    return configurationImpl();
}

void AdsSdk::setHasUserConsent(bool consent)
{
    reportCall(kName, "setHasUserConsent", {{"consent", consent}});
    setHasUserConsentImpl(consent);
}

bool AdsSdk::isUserConsentSet() const
{
    return isUserConsentSetImpl();
}

void AdsSdk::setIsAgeRestrictedUser(bool restricted)
{
    reportCall(kName, "setIsAgeRestrictedUser", {{"restricted", restricted}});
    setIsAgeRestrictedUserImpl(restricted);
}

void AdsSdk::setDoNotSell(bool doNotSell)
{
    reportCall(kName, "setDoNotSell", {{"doNotSell", doNotSell}});
    setDoNotSellImpl(doNotSell);
}

void AdsSdk::showMediationDebugger()
{
    reportCall(kName, "showMediationDebugger");
    showMediationDebuggerImpl();
}

void AdsSdk::setListener(AdKind kind, AdListener listener)
{
    reportCall(kName, "setListener", {{"kind", adKindName(kind)}});
    setListenerImpl(kind, std::move(listener));
}

bool AdsSdk::isAdReady(AdKind kind, const std::string& adUnitId) const
{
    // Queries are asked every second for every preloaded unit; they are not reported.
    return isAdReadyImpl(kind, adUnitId);
}

void AdsSdk::loadAd(AdKind kind, const std::string& adUnitId)
{
    reportCall(kName, "loadAd", {{"kind", adKindName(kind)}, {"unit", adUnitId}});
    loadAdImpl(kind, adUnitId);
}

void AdsSdk::showAd(AdKind kind, const std::string& adUnitId)
{
    reportCall(kName, "showAd", {{"kind", adKindName(kind)}, {"unit", adUnitId}});
    showAdImpl(kind, adUnitId);
}

AdsSdk& ads()
{
    if (!installed())
        throw std::logic_error("no advert SDK installed");
    return *installed();
}

AdsSdk* adsOrNull()
{
    return installed().get();
}

// Replacing the SDK destroys the one before it, so a reference kept from ads() or a pointer from
// adsOrNull() must not outlive this call. Passing null leaves none installed, and ads() then
// throws.
void setAds(std::unique_ptr<AdsSdk> sdk)
{
    installed() = std::move(sdk);
}

} // namespace sdk
