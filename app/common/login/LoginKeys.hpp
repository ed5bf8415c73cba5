#pragma once

#include <set>
#include <string>

namespace vantrel {

// The PrefStore keys of the stored sign-in credentials. LoginManager re-exports them under
// the same names.
struct LoginKeys {
    static inline const std::string LOGIN_UID_KEY = "UID";
    static inline const std::string LOGIN_FBID_KEY = "FBID";
    static inline const std::string LOGIN_FB_ATOKEN_KEY = "FB_ACCESSTOKEN";
    static inline const std::string LOGIN_FB_OIDCTOKEN_KEY = "FB_OIDCTOKEN";
    static inline const std::string LOGIN_APPLEID_KEY = "APPLEID";
    static inline const std::string LOGIN_APPLE_ATOKEN_KEY = "APPLE_ACCESSTOKEN";
    static inline const std::string LOGIN_APPLENAME_KEY = "APPLE_NAME";
    static inline const std::string LOGIN_LINEID_KEY = "LINEID";
    static inline const std::string LOGIN_LINE_ATOKEN_KEY = "LINE_ACCESSTOKEN";
    static inline const std::string LOGIN_AUDID_KEY = "AUDID";
    static inline const std::string AppleUserIdKey = "AppleUserId";

    // The credential keys, whose values are encrypted at rest: the secret keys the PrefStore
    // is opened with.
    static std::set<std::string> tokenKeys()
    {
        return {LOGIN_FB_ATOKEN_KEY, LOGIN_FB_OIDCTOKEN_KEY, LOGIN_APPLE_ATOKEN_KEY, LOGIN_LINE_ATOKEN_KEY};
    }
};

} // namespace vantrel
