/*
 * Keeps one process-wide handler, created on first use, and passes each permission request
 * straight to it, so a request returns only after the handler has.
 */
#include "engine/Permission.hpp"

namespace engine {

namespace {

struct PermissionState {
    std::function<void(const std::string&)> handler;
};

PermissionState& state()
{
    static PermissionState s;
    return s;
}

} // namespace

void requestUserPermission(const std::string& permission)
{
    if (state().handler)
        state().handler(permission);
}

void setPermissionHandler(std::function<void(const std::string&)> handler)
{
    state().handler = std::move(handler);
}

} // namespace engine
