#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// How the player is signed in; the game scene picks the user id it sends from it.
enum class LOGIN_TYPE : int32_t {
    NONE = 0,
    FACEBOOK = 1,
    APPLE = 2,
    AOS_GUEST = 3,
    IOS_GUEST = 4,
    LINE = 5,
};

// The current login record. One instance per process (Environment::loginInfo), written only
// by the login manager and never stored.
struct LoginInfo {
    std::string account_site;
    // The guest identity, filled at every login whatever the account site.
    std::string audid;
    // The provider's token for the account site; "" for a guest.
    std::string platform_token;
    // Only a Facebook login writes it; other logins leave it as it is.
    std::string platform_oidc_token;

    bool operator==(const LoginInfo&) const = default;
};

} // namespace vantrel
