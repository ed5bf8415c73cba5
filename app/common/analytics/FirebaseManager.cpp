#include "app/common/analytics/FirebaseManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/core/TypeName.hpp"
#include "engine/MainQueue.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "sdk/firebase/FirebaseSdk.hpp"

#include <iostream>
#include <typeinfo>

namespace vantrel {

namespace {

struct ErrorText {
    std::string type;
    std::string message;
};

ErrorText describe(std::exception_ptr error)
{
    if (!error)
        return {"Error", ""};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {shortTypeName(typeid(e)), e.what()};
    } catch (...) {
        return {"Error", "unknown error"};
    }
}

sdk::EventParameters parametersOf(const OrderedMap<std::string, std::string>& dic)
{
    sdk::EventParameters parameters;
    parameters.reserve(dic.size());
    for (const auto& [key, value] : dic)
        parameters.emplace_back(key, value);
    return parameters;
}

void logToDevice(const std::string& line)
{
    std::cerr << line << std::endl;
}

} // namespace

void FirebaseManager::Init()
{
    // The check answers on a worker thread; everything it changes is applied on the main
    // thread, by the frame that drains the queue. A later process never sees the answer.
    auto apply = engine::whileAlive(*this, &FirebaseManager::onDependencyCheck);
    std::uint64_t generation = engine::mainQueue().generation();
    try {
        sdk::firebase().checkAndFixDependenciesAsync([apply, generation](sdk::DependencyStatus status) {
            engine::mainQueue().postFor(generation, [apply, status] { apply(status); });
        });
    } catch (const std::exception&) {
        // No analytics in this build: events are dropped as well.
    }
}

void FirebaseManager::onDependencyCheck(sdk::DependencyStatus status)
{
    if (status != sdk::DependencyStatus::Available) {
        std::string line = kDependencyErrorFormat;
        line.replace(line.find("{0}"), 3, sdk::dependencyStatusName(status));
        logToDevice(line);
        return;
    }
    try {
        sdk::FirebaseSdk& firebase = sdk::firebase();
        app = firebase.defaultApp();
        firebase.setLogLevel(sdk::LogLevel::Debug);
        firebase.setReportUncaughtErrorsAsFatal(false);
    } catch (const std::exception&) {
        // Analytics stay with their defaults; the app does not need them.
    }
}

void FirebaseManager::SendEvent(const std::string& name, const OrderedMap<std::string, std::string>& dic)
{
    try {
        sdk::firebase().logEvent(name, parametersOf(dic));
    } catch (const std::exception&) {
        // An event that cannot be logged is only missing from the analytics.
    }
}

void FirebaseManager::SendEvent(const std::string& name)
{
    try {
        sdk::firebase().logEvent(name);
    } catch (const std::exception&) {
        // An event that cannot be logged is only missing from the analytics.
    }
}

void FirebaseManager::SendEvent_FirstLaunch()
{
    engine::prefs().setInt(Environment::APPLOG_FIRST_LAUNCH, 1);
    SendEvent(Environment::APPLOG_FIRST_LAUNCH);
}

void FirebaseManager::RecordNonFatal(const std::exception& error)
{
    try {
        if (auto* firebase = sdk::firebaseOrNull())
            firebase->recordNonFatal(shortTypeName(typeid(error)), error.what());
    } catch (...) {
        // The reporter itself failed: there is nowhere left to report to.
    }
}

void FirebaseManager::RecordNonFatal(std::exception_ptr error)
{
    try {
        ErrorText text = describe(error);
        if (auto* firebase = sdk::firebaseOrNull())
            firebase->recordNonFatal(text.type, text.message);
    } catch (...) {
        // The reporter itself failed: there is nowhere left to report to.
    }
}

void FirebaseManager::RecordNonFatal(const std::string& message)
{
    try {
        if (auto* firebase = sdk::firebaseOrNull())
            firebase->recordNonFatal("Error", message);
    } catch (...) {
        // The reporter itself failed: there is nowhere left to report to.
    }
}

void FirebaseManager::ReportUncaught(std::exception_ptr error)
{
    try {
        ErrorText text = describe(error);
        if (auto* firebase = sdk::firebaseOrNull())
            firebase->reportUncaughtError(text.type, text.message);
    } catch (...) {
        // The reporter itself failed: there is nowhere left to report to.
    }
}

} // namespace vantrel
