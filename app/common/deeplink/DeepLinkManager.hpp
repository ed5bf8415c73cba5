#pragma once

#include "app/common/core/ComponentSingleton.hpp"

#include <string>

namespace vantrel {

// Keeps the address the app was opened with for the game page and carries out the launcher
// options of its query. Only the first address of a process counts. The first scene carries
// this component, so it subscribes before any deep link can arrive.
class DeepLinkManager : public ComponentSingleton<DeepLinkManager> {
public:
    // The launcher options; keys and values compare exactly.
    static constexpr const char* kOptionServer = "server";
    static constexpr const char* kOptionLoginInfoRemove = "login_info_remove";
    static constexpr const char* kOptionDisableCache = "disable_cache";
    static constexpr const char* kOptionCountryCode = "countrycode";

    // Handles one address. Its effects live in the configuration and the PrefStore, not in
    // this object, so the subscription keeps working for the process after the scene that
    // carried the object has gone.
    static void onDeepLinkActivated(const std::string& url);

protected:
    void onCreate() override;

private:
    static void applyOption(const std::string& key, const std::string& value);
};

} // namespace vantrel
