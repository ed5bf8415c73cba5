/*
 * Puts one front on Apple sign-in: a public method reports the call, then hands it to the virtual
 * Impl method that a concrete service overrides. Handlers pass through orNothing() on the way, so
 * an implementation never receives an empty one. update() goes straight to the service without a
 * report. The process holds at most one service, which setApple() owns and apple() lends out.
 */
#include "sdk/apple/AppleSdk.hpp"

#include "sdk/Sandbox.hpp"

namespace sdk {

namespace {

constexpr const char* kName = "apple";

// Invoking an empty std::function throws std::bad_function_call, so an empty handler is swapped
// for a generic lambda that accepts any arguments and does nothing.
template<typename Handler>
Handler orNothing(Handler handler)
{
    if (handler)
        return handler;
    return [](auto&&...) {};
}

std::unique_ptr<AppleSdk>& installed()
{
    static std::unique_ptr<AppleSdk> sdk;
    return sdk;
}

} // namespace

std::string appleErrorCodeName(AppleAuthorizationErrorCode code)
{
    switch (code) {
    case AppleAuthorizationErrorCode::Unknown:
        return "Unknown";
    case AppleAuthorizationErrorCode::Canceled:
        return "Canceled";
    case AppleAuthorizationErrorCode::InvalidResponse:
        return "InvalidResponse";
    case AppleAuthorizationErrorCode::NotHandled:
        return "NotHandled";
    case AppleAuthorizationErrorCode::Failed:
        return "Failed";
    }
    // Reached for values outside the enumerators: 1005 gives "1005".
    return std::to_string(int(code));
}

void AppleSdk::loginWithAppleId(const AppleLoginArgs& args, CredentialHandler onSuccess, ErrorHandler onError)
{
    // The options are bits: both together make 3, while IncludeEmail alone is 2 and reports
    // fullName false, email true.
    reportCall(kName, "loginWithAppleId",
        {{"fullName", (unsigned(args.options) & unsigned(AppleLoginOption::IncludeFullName)) != 0},
            {"email", (unsigned(args.options) & unsigned(AppleLoginOption::IncludeEmail)) != 0},
            {"nonce", args.nonce}, {"state", args.state}});
    loginImpl(args, orNothing(std::move(onSuccess)), orNothing(std::move(onError)));
}

void AppleSdk::getCredentialState(const std::string& userId, StateHandler onState, ErrorHandler onError)
{
    reportCall(kName, "getCredentialState", {{"userId", userId}});
    credentialStateImpl(userId, orNothing(std::move(onState)), orNothing(std::move(onError)));
}

void AppleSdk::setCredentialsRevokedCallback(RevokedHandler onRevoked)
{
    reportCall(kName, "setCredentialsRevokedCallback");
    setRevokedImpl(orNothing(std::move(onRevoked)));
}

void AppleSdk::update()
{
    updateImpl();
}

AppleSdk* apple()
{
    return installed().get();
}

// Destroys the previous service, so pointers obtained from apple() earlier dangle; null
// uninstalls.
void setApple(std::unique_ptr<AppleSdk> sdk)
{
    installed() = std::move(sdk);
}

} // namespace sdk
