#pragma once

#include <functional>
#include <string>

namespace engine {

// Android's runtime permission for posting notifications.
inline constexpr const char* kPermissionPostNotifications = "android.permission.POST_NOTIFICATIONS";

// Asks the platform for a runtime permission; the host's handler shows the system prompt.
// The answer is not reported here: the app reads the permission state later.
void requestUserPermission(const std::string& permission);

// Host side. Replaces the previous handler; an empty one makes requests do nothing.
void setPermissionHandler(std::function<void(const std::string&)> handler);

} // namespace engine
