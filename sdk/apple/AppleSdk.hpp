#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

// Authorisation error codes as Apple numbers them.
enum class AppleAuthorizationErrorCode : int {
    Unknown = 1000,
    Canceled = 1001,
    InvalidResponse = 1002,
    NotHandled = 1003,
    Failed = 1004,
};
// The code's name ("Canceled"), or its number as text for a code Apple added later.
std::string appleErrorCodeName(AppleAuthorizationErrorCode code);

struct AppleAuthorizationError {
    AppleAuthorizationErrorCode code = AppleAuthorizationErrorCode::Unknown;
    std::string text; // the error's text form as the service gives it
};

enum class AppleCredentialState : int {
    Revoked = 0,
    Authorized = 1,
    NotFound = 2,
    Transferred = 3,
};

struct ApplePersonName {
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
};

struct AppleIdCredential {
    std::string user; // the stable user identifier
    std::optional<std::vector<std::uint8_t>> identityToken; // UTF-8 bytes of a JWT
    std::optional<ApplePersonName> fullName; // only on the first sign-in of a user
    std::optional<std::string> email;
};

// A sign-in may end with another kind of credential (a stored password); only an Apple ID
// credential carries the fields above.
struct AppleCredential {
    std::optional<AppleIdCredential> appleId;
};

enum class AppleLoginOption : unsigned {
    None = 0,
    IncludeFullName = 1,
    IncludeEmail = 2,
};
constexpr AppleLoginOption operator|(AppleLoginOption a, AppleLoginOption b)
{
    return AppleLoginOption(unsigned(a) | unsigned(b));
}

struct AppleLoginArgs {
    AppleLoginOption options = AppleLoginOption::None;
    std::string nonce;
    std::string state;
};

// Sign in with Apple. It exists only where the platform has it: sdk::apple() is null
// elsewhere. Results are queued and delivered only by update(), which the app calls once
// per frame on the main thread, so every handler runs there.
class AppleSdk {
public:
    using CredentialHandler = std::function<void(const AppleCredential&)>;
    using ErrorHandler = std::function<void(const AppleAuthorizationError&)>;
    using StateHandler = std::function<void(AppleCredentialState)>;
    using RevokedHandler = std::function<void(const std::string& result)>;

    virtual ~AppleSdk() = default;

    // Fails with Canceled when the player closes the sheet, or another code.
    void loginWithAppleId(const AppleLoginArgs& args, CredentialHandler onSuccess, ErrorHandler onError);
    // Fails when the state cannot be read (no network, unknown user format).
    void getCredentialState(const std::string& userId, StateHandler onState, ErrorHandler onError);
    // Replaces the handler run when Apple reports that this app's credentials were revoked.
    void setCredentialsRevokedCallback(RevokedHandler onRevoked);
    // Delivers the pending results.
    void update();

protected:
    virtual void loginImpl(const AppleLoginArgs& args, CredentialHandler onSuccess, ErrorHandler onError) = 0;
    virtual void credentialStateImpl(const std::string& userId, StateHandler onState, ErrorHandler onError) = 0;
    virtual void setRevokedImpl(RevokedHandler onRevoked) = 0;
    virtual void updateImpl() = 0;
};

// The service of the running process, or null where the platform has none (the desktop).
AppleSdk* apple();
void setApple(std::unique_ptr<AppleSdk> sdk);

} // namespace sdk
