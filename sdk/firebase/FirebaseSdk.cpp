/*
 * Forwards the app's Firebase calls to whichever FirebaseSdk is installed for the process. The
 * public methods are not virtual: apart from defaultApp(), each passes its name and arguments to
 * reportCall() and then calls the matching Impl method, so an implementation need not report
 * anything itself. The rest converts statuses and log levels to and from text and holds the
 * installed object, which must be set before firebase() is called.
 */
#include "sdk/firebase/FirebaseSdk.hpp"

#include "sdk/Sandbox.hpp"

#include <array>
#include <stdexcept>

namespace sdk {

namespace {

constexpr const char* kName = "firebase";

// Serves both directions of the conversion. A new status needs a row and a higher count; a count
// above the number of rows would leave a null name for parseDependencyStatus() to compare with.
constexpr std::array<std::pair<DependencyStatus, const char*>, 8> kStatusNames{{
    {DependencyStatus::Available, "Available"},
    {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
    {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
    {DependencyStatus::UnavailableMissing, "UnavailableMissing"},
    {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
    {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
    {DependencyStatus::UnavailableUpdaterequired, "UnavailableUpdaterequired"},
    {DependencyStatus::UnavailableOther, "UnavailableOther"},
}};

// A static inside a function is created on first use, so it is ready even if another file's static
// initialiser installs an SDK. The reference lets setFirebase() replace the pointer.
std::unique_ptr<FirebaseSdk>& installed()
{
    static std::unique_ptr<FirebaseSdk> sdk;
    return sdk;
}

nlohmann::json parametersJson(const EventParameters& parameters)
{
    // An array of pairs keeps the order the app gave them in.
    nlohmann::json list = nlohmann::json::array();
    // A repeated key survives as well: a=1 and a=2 give [["a","1"],["a","2"]].
    for (const auto& [key, value] : parameters)
        list.push_back(nlohmann::json::array({key, value}));
    return list;
}

} // namespace

std::string dependencyStatusName(DependencyStatus status)
{
    for (const auto& [value, name] : kStatusNames)
        if (value == status)
            return name;
    return "UnavailableOther";
}

// The match is exact, so "available" fails. On failure status keeps its earlier value.
bool parseDependencyStatus(const std::string& name, DependencyStatus& status)
{
    for (const auto& [value, text] : kStatusNames) {
        if (name == text) {
            status = value;
            return true;
        }
    }
    return false;
}

std::string logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Verbose: return "Verbose";
    case LogLevel::Debug: return "Debug";
    case LogLevel::Info: return "Info";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
    case LogLevel::Assert: return "Assert";
    }
    // Reached only by a value outside the enumeration.
    return "Info";
}

void FirebaseSdk::checkAndFixDependenciesAsync(DependencyCallback done)
{
    // Reported before the callback is moved on, so the report comes ahead of anything the
    // implementation does.
    reportCall(kName, "checkAndFixDependenciesAsync");
    checkAndFixDependenciesAsyncImpl(std::move(done));
}

FirebaseApp* FirebaseSdk::defaultApp()
{
    return defaultAppImpl();
}

void FirebaseSdk::setLogLevel(LogLevel level)
{
    reportCall(kName, "setLogLevel", {{"level", logLevelName(level)}});
    setLogLevelImpl(level);
}

void FirebaseSdk::setReportUncaughtErrorsAsFatal(bool fatal)
{
    reportCall(kName, "setReportUncaughtErrorsAsFatal", {{"fatal", fatal}});
    setReportUncaughtErrorsAsFatalImpl(fatal);
}

void FirebaseSdk::reportUncaughtError(const std::string& type, const std::string& message)
{
    reportCall(kName, "reportUncaughtError", {{"type", type}, {"message", message}});
    reportUncaughtErrorImpl(type, message);
}

void FirebaseSdk::recordNonFatal(const std::string& type, const std::string& message)
{
    reportCall(kName, "recordNonFatal", {{"type", type}, {"message", message}});
    recordNonFatalImpl(type, message);
}

void FirebaseSdk::setUserId(const std::string& id)
{
    reportCall(kName, "setUserId", {{"id", id}});
    setUserIdImpl(id);
}

void FirebaseSdk::logEvent(const std::string& name, const EventParameters& parameters)
{
    reportCall(kName, "logEvent", {{"name", name}, {"parameters", parametersJson(parameters)}});
    logEventImpl(name, parameters);
}

FirebaseSdk& firebase()
{
    // Callers that can go on without analytics use firebaseOrNull() instead and test for null.
    if (!installed())
        throw std::logic_error("no analytics SDK installed");
    return *installed();
}

FirebaseSdk* firebaseOrNull()
{
    return installed().get();
}

void setFirebase(std::unique_ptr<FirebaseSdk> sdk)
{
    // Destroys the SDK installed before, so references and pointers obtained from it must not be
    // used afterwards. Passing null uninstalls it.
    installed() = std::move(sdk);
}

} // namespace sdk
