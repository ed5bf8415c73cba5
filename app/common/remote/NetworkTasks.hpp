#pragma once

#include "engine/Task.hpp"

#include <functional>
#include <string>

// The frame tasks behind Util's three network operations. Each request is bounded by
// Environment::requestTimeout and cancelled when its task stops first.
namespace vantrel::network_tasks {

// Downloads Environment::staticDataFrontURL and applies it; callback gets whether it all worked.
// A failure is recorded as a non-fatal error that says why, before the callback.
engine::Task staticDataTask(std::function<void(bool)> callback);

// Compares the game page's script version with the one last seen; stores a new one and asks
// for the cache to be emptied. Swallows every failure.
engine::Task versionDataTask();

// GET of url: success gets the body; a failed request, or what success threw, goes to fail.
engine::Task requestTask(std::string url, std::function<void(const std::string&)> successCallback,
    std::function<void(const std::string&)> failCallback);

} // namespace vantrel::network_tasks
