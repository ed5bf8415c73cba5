#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sdk {

// What the dependency check can answer. Only Available lets the app use Firebase.
enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdating,
    UnavailableUpdaterequired,
    UnavailableOther,
};

// The status's member name ("Available", "UnavailableMissing", ...).
std::string dependencyStatusName(DependencyStatus status);
// The status named by text; false when the text names none.
bool parseDependencyStatus(const std::string& name, DependencyStatus& status);

enum class LogLevel { Verbose, Debug, Info, Warning, Error, Assert };
std::string logLevelName(LogLevel level);

// The default Firebase app: it exists once the dependencies are available.
class FirebaseApp {
public:
    explicit FirebaseApp(std::string name) : m_name(std::move(name)) {}
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

using EventParameters = std::vector<std::pair<std::string, std::string>>;

// Firebase Analytics with its crash reporter. Called on the main thread; only the dependency
// check answers elsewhere.
class FirebaseSdk {
public:
    using DependencyCallback = std::function<void(DependencyStatus)>;

    virtual ~FirebaseSdk() = default;

    // Checks, and where it can fixes, what Firebase needs on the device. The answer comes on a
    // worker thread, never inside the call: whatever done touches must be safe from there.
    // Anything but Available means Firebase could not be set up.
    void checkAndFixDependenciesAsync(DependencyCallback done);
    // Null until a check has answered Available.
    FirebaseApp* defaultApp();
    void setLogLevel(LogLevel level);

    // Crash reporter. Uncaught errors are recorded as fatal unless told otherwise.
    void setReportUncaughtErrorsAsFatal(bool fatal);
    // An error that nothing caught: recorded as fatal or non-fatal by the setting above.
    void reportUncaughtError(const std::string& type, const std::string& message);
    // An error the app caught and goes on after.
    void recordNonFatal(const std::string& type, const std::string& message);

    // Analytics. Events never wait for the dependency check.
    void setUserId(const std::string& id);
    void logEvent(const std::string& name, const EventParameters& parameters = {});

protected:
    virtual void checkAndFixDependenciesAsyncImpl(DependencyCallback done) = 0;
    virtual FirebaseApp* defaultAppImpl() = 0;
    virtual void setLogLevelImpl(LogLevel level) = 0;
    virtual void setReportUncaughtErrorsAsFatalImpl(bool fatal) = 0;
    virtual void reportUncaughtErrorImpl(const std::string& type, const std::string& message) = 0;
    virtual void recordNonFatalImpl(const std::string& type, const std::string& message) = 0;
    virtual void setUserIdImpl(const std::string& id) = 0;
    virtual void logEventImpl(const std::string& name, const EventParameters& parameters) = 0;
};

// The process's analytics. Hosts install the sandbox at process start; tests install what they need.
// firebase() throws std::logic_error while none is installed.
FirebaseSdk& firebase();
FirebaseSdk* firebaseOrNull();
void setFirebase(std::unique_ptr<FirebaseSdk> sdk);

} // namespace sdk
