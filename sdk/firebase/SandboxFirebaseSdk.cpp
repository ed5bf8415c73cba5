/*
 * Answers dependency checks on worker threads and keeps what the app reports in memory for later
 * reading. In automatic mode a check goes straight to answer(); otherwise its callback waits in
 * m_pending until inject() brings a "dependencies" event and passes it on. A check answered as
 * Available is also what makes the default app obtainable. Callers and workers share the fields
 * behind m_mutex, which is not recursive, so callbacks and thread joins run with it released.
 */
#include "sdk/firebase/SandboxFirebaseSdk.hpp"

#include "engine/HandBack.hpp"

namespace sdk {

SandboxFirebaseSdk::SandboxFirebaseSdk(FirebaseFacts facts)
    : Sandbox("firebase")
    , m_facts(facts)
{
}

// Joins before the members go away, since each worker locks m_mutex and may set m_appReady.
SandboxFirebaseSdk::~SandboxFirebaseSdk()
{
    joinWorkers();
}

void SandboxFirebaseSdk::joinWorkers()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        // Takes the threads out under the lock and joins them after it is released: a worker needs
        // the same mutex to finish, so joining while holding it would deadlock. A worker started
        // after the swap waits for the next call.
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.join();
}

void SandboxFirebaseSdk::answer(DependencyCallback done, DependencyStatus status)
{
    std::lock_guard lock(m_mutex);
    // The caller's callback usually posts the answer to the main queue: promised from here
    // until it has returned.
    m_workers.emplace_back([this, done = std::move(done), status, handBack = engine::HandBack::expect()]() mutable {
        {
            // The flag is set before the callback runs, so a callback that asks for the default
            // app already finds it. A later failed status does not clear it.
            std::lock_guard inner(m_mutex);
            if (status == DependencyStatus::Available)
                m_appReady = true;
        }
        if (done)
            done(status);
        handBack.release();
    });
}

void SandboxFirebaseSdk::checkAndFixDependenciesAsyncImpl(DependencyCallback done)
{
    if (automatic()) {
        answer(std::move(done), m_facts.dependencies);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(done));
}

bool SandboxFirebaseSdk::inject(const std::string& event, const nlohmann::json& fields)
{
    // Every rejection comes before the pending list is touched, so a bad event leaves the checks
    // waiting. A missing status counts as Available, and an event with no check waiting still
    // returns true.
    if (event != "dependencies" || !fields.is_object())
        return false;
    auto status = DependencyStatus::Available;
    auto it = fields.find("status");
    if (it != fields.end() && (!it->is_string() || !parseDependencyStatus(it->get<std::string>(), status)))
        return false;
    std::vector<DependencyCallback> pending;
    {
        std::lock_guard lock(m_mutex);
        // Emptied under the lock, then answered outside it, because answer() locks the same mutex.
        pending.swap(m_pending);
    }
    for (auto& done : pending)
        answer(std::move(done), status);
    return true;
}

FirebaseApp* SandboxFirebaseSdk::defaultAppImpl()
{
    std::lock_guard lock(m_mutex);
    return m_appReady ? &m_defaultApp : nullptr;
}

void SandboxFirebaseSdk::setLogLevelImpl(LogLevel level)
{
    std::lock_guard lock(m_mutex);
    m_logLevel = level;
}

void SandboxFirebaseSdk::setReportUncaughtErrorsAsFatalImpl(bool fatal)
{
    std::lock_guard lock(m_mutex);
    m_uncaughtFatal = fatal;
}

void SandboxFirebaseSdk::reportUncaughtErrorImpl(const std::string& type, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    // The record copies the flag as it stands now, so changing the setting later leaves earlier
    // records alone.
    m_crashes.push_back({type, message, m_uncaughtFatal});
}

void SandboxFirebaseSdk::recordNonFatalImpl(const std::string& type, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_crashes.push_back({type, message, false});
}

void SandboxFirebaseSdk::setUserIdImpl(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    m_userId = id;
}

void SandboxFirebaseSdk::logEventImpl(const std::string& name, const EventParameters& parameters)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({name, parameters});
}

std::vector<SandboxFirebaseSdk::LoggedEvent> SandboxFirebaseSdk::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

nlohmann::json SandboxFirebaseSdk::eventLog() const
{
    nlohmann::json log = nlohmann::json::array();
    // events() returns a copy, so the JSON is built without holding the lock.
    for (const auto& event : events()) {
        nlohmann::json parameters = nlohmann::json::array();
        for (const auto& [key, value] : event.parameters)
            parameters.push_back(nlohmann::json::array({key, value}));
        log.push_back({{"name", event.name}, {"parameters", parameters}});
    }
    return log;
}

std::vector<SandboxFirebaseSdk::CrashRecord> SandboxFirebaseSdk::crashes() const
{
    std::lock_guard lock(m_mutex);
    return m_crashes;
}

std::string SandboxFirebaseSdk::userId() const
{
    std::lock_guard lock(m_mutex);
    return m_userId;
}

LogLevel SandboxFirebaseSdk::logLevel() const
{
    std::lock_guard lock(m_mutex);
    return m_logLevel;
}

bool SandboxFirebaseSdk::uncaughtErrorsFatal() const
{
    std::lock_guard lock(m_mutex);
    return m_uncaughtFatal;
}

std::size_t SandboxFirebaseSdk::pendingChecks() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

} // namespace sdk
