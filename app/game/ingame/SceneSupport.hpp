#pragma once

#include "sdk/facebook/FacebookSdk.hpp"
#include "sdk/push/PushSdk.hpp"

#include <exception>

namespace vantrel::scene_support {

// The Facebook SDK's login state; false when there is no SDK to ask.
inline bool facebookLoggedIn()
{
    try {
        return sdk::facebook().isLoggedIn();
    } catch (const std::exception&) {
        return false;
    }
}

// The push permission as the SDK reports it; not determined without an SDK.
inline sdk::PushPermission pushPermission()
{
    sdk::PushSdk* push = sdk::pushOrNull();
    return push ? push->permission() : sdk::PushPermission::NotDetermined;
}

} // namespace vantrel::scene_support
