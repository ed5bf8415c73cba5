#pragma once

#include "sdk/facebook/FacebookSdk.hpp"
#include "sdk/push/PushSdk.hpp"

namespace vantrel::scene_support {

// The Facebook SDK's login state; false when there is no SDK to ask.
inline bool facebookLoggedIn()
{
    sdk::FacebookSdk* facebook = sdk::facebookOrNull();
    return facebook && facebook->isLoggedIn();
}

// The push permission as the SDK reports it; not determined without an SDK.
inline sdk::PushPermission pushPermission()
{
    sdk::PushSdk* push = sdk::pushOrNull();
    return push ? push->permission() : sdk::PushPermission::NotDetermined;
}

} // namespace vantrel::scene_support
