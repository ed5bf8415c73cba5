#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/firebase/FirebaseSdk.hpp"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sdk {

// The device as the analytics sandbox sees it.
struct FirebaseFacts {
    // What the dependency check answers when the sandbox acts on its own.
    DependencyStatus dependencies = DependencyStatus::Available;
};

// Firebase in its test mode: the dependency check answers on a worker thread, and every
// event, user id and crash record is kept in logs that tests and the simulator read.
//
// Manual mode: a check waits until "dependencies" is injected with {"status": "<name>"}; the
// answer still comes on a worker thread.
class SandboxFirebaseSdk final : public FirebaseSdk, public Sandbox {
public:
    explicit SandboxFirebaseSdk(FirebaseFacts facts = {});
    ~SandboxFirebaseSdk() override;

    bool inject(const std::string& event, const nlohmann::json& fields) override;

    struct LoggedEvent {
        std::string name;
        EventParameters parameters;
        bool operator==(const LoggedEvent&) const = default;
    };
    struct CrashRecord {
        std::string type;
        std::string message;
        bool fatal = false;
        bool operator==(const CrashRecord&) const = default;
    };

    std::vector<LoggedEvent> events() const;
    // The event log as JSON lines would show it: [{"name":..., "parameters":[[k, v], ...]}, ...].
    nlohmann::json eventLog() const;
    std::vector<CrashRecord> crashes() const;
    std::string userId() const;
    LogLevel logLevel() const;
    bool uncaughtErrorsFatal() const;
    std::size_t pendingChecks() const;
    // Waits for every answer already on its way; for tests that must not race the worker.
    void joinWorkers();

protected:
    void checkAndFixDependenciesAsyncImpl(DependencyCallback done) override;
    FirebaseApp* defaultAppImpl() override;
    void setLogLevelImpl(LogLevel level) override;
    void setReportUncaughtErrorsAsFatalImpl(bool fatal) override;
    void reportUncaughtErrorImpl(const std::string& type, const std::string& message) override;
    void recordNonFatalImpl(const std::string& type, const std::string& message) override;
    void setUserIdImpl(const std::string& id) override;
    void logEventImpl(const std::string& name, const EventParameters& parameters) override;

private:
    void answer(DependencyCallback done, DependencyStatus status);

    FirebaseFacts m_facts;
    FirebaseApp m_defaultApp{"[DEFAULT]"};

    // The worker threads read and write what follows.
    mutable std::mutex m_mutex;
    bool m_appReady = false;
    LogLevel m_logLevel = LogLevel::Info;
    bool m_uncaughtFatal = true;
    std::vector<DependencyCallback> m_pending;
    std::vector<std::thread> m_workers;
    std::vector<LoggedEvent> m_events;
    std::vector<CrashRecord> m_crashes;
    std::string m_userId;
};

} // namespace sdk
