#pragma once

#include "app/common/core/ComponentSingleton.hpp"
#include "app/common/data/OrderedMap.hpp"

#include <exception>
#include <string>

namespace sdk {
class FirebaseApp;
enum class DependencyStatus;
}

namespace vantrel {

// Firebase Analytics and its crash reporter. Events go out at once; they never wait for the
// dependency check, whose answer comes back on a worker thread and is applied on the main one.
class FirebaseManager : public ComponentSingleton<FirebaseManager> {
public:
    // Checks Firebase's dependencies; when they are available, keeps the default app, sets the
    // log level to debug and has the crash reporter record uncaught errors as non-fatal.
    void Init();

    // Logs name with one text parameter per entry, in the map's order; an empty map logs no
    // parameters. An empty name is passed on as it is.
    void SendEvent(const std::string& name, const OrderedMap<std::string, std::string>& dic);
    void SendEvent(const std::string& name);
    // Marks the first launch as done in the PrefStore, then logs "app_first_launch".
    void SendEvent_FirstLaunch();

    // Records an error that ended one piece of work (a page command) while the app goes on,
    // such as an exception caught at the web view's message dispatch. Never throws.
    static void RecordNonFatal(const std::exception& error);
    static void RecordNonFatal(std::exception_ptr error);
    static void RecordNonFatal(const std::string& message);
    // An error that escaped everything (a frame task's, for instance): the crash reporter
    // records it as non-fatal once Init has told it to, as fatal before. Never throws.
    static void ReportUncaught(std::exception_ptr error);

    // The default Firebase app once the dependency check has succeeded; null before or after a failure.
    sdk::FirebaseApp* app = nullptr;

    // The one line the app writes to the device log, {0} being the status name.
    static constexpr const char* kDependencyErrorFormat = "Could not resolve all Firebase dependencies: {0}";

private:
    void onDependencyCheck(sdk::DependencyStatus status);
};

} // namespace vantrel
