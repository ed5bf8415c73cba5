/*
 * Checks that a permission request reaches the installed handler as its Android permission string,
 * and that an empty handler is accepted.
 */
#include "engine/Permission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

TEST(PermissionTest, RequestsGoToTheHostsHandler)
{
    std::vector<std::string> asked;
    setPermissionHandler([&](const std::string& p) { asked.push_back(p); });
    requestUserPermission(kPermissionPostNotifications);
    EXPECT_EQ(asked, (std::vector<std::string>{"android.permission.POST_NOTIFICATIONS"}));

    // The handler refers to the local vector, so clearing it here also keeps it from outliving
    // that vector.
    setPermissionHandler({});
    requestUserPermission(kPermissionPostNotifications);
    EXPECT_EQ(asked.size(), 1u) << "no handler: nothing happens";
}
