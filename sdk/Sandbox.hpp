#pragma once

#include "engine/FrameTimer.hpp"
#include "engine/files/SetAside.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <string>

namespace sdk {

// Every call the app makes into an outside component is reported here, so the simulator
// and the tests can see it: the component's short name ("ads", "store", ...), the call and
// its arguments. Secrets are never passed in the arguments.
using CallObserver = std::function<void(const std::string& sdk, const std::string& call, const nlohmann::json& args)>;
void setCallObserver(CallObserver observer);
void reportCall(const std::string& sdk, const std::string& call, const nlohmann::json& args = nlohmann::json::object());

// A damaged data file that a sandbox put aside to go on without it (a ledger, a key, a kept
// login), whenever that happens; the app records each as a non-fatal error.
using SetAsideObserver = std::function<void(const engine::SetAsideFile& file)>;
void setSetAsideObserver(SetAsideObserver observer);
void reportSetAside(const engine::SetAsideFile& file);

// Every event a sandbox raises to the app passes here first, for a host that faults it on
// purpose: the filter runs deliver as it is, later, twice or never. deliver does nothing once
// its sandbox is gone. Unset: each event reaches the app as it is raised. Main thread only.
using EventFilter = std::function<void(const std::string& sdk, const std::string& event, std::function<void()> deliver)>;
void setEventFilter(EventFilter filter);

// A real program standing in for a vendor service in its test mode. By default it acts on
// its own, answering on a later frame, never inside the call. Told to stop acting on its own
// (manual), it only answers the events it is given with inject(), one by one.
class Sandbox {
public:
    explicit Sandbox(std::string name);
    virtual ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& name() const { return m_name; }
    bool automatic() const { return m_automatic; }
    void setAutomatic(bool automatic) { m_automatic = automatic; }

    // Delivers one event as the service would, with its fields; the event's effects run at
    // once, on the calling (main) thread. False when the event is unknown to this sandbox
    // or its fields do not fit.
    virtual bool inject(const std::string& event, const nlohmann::json& fields) = 0;

protected:
    // Runs fn on the main thread once `seconds` of real frame time have passed, at the
    // earliest on the next frame. Timers belong to the running process and die with it,
    // and with this sandbox.
    void later(double seconds, std::function<void()> fn) { m_timer.later(seconds, std::move(fn)); }
    void nextFrame(std::function<void()> fn) { later(0, std::move(fn)); }
    void report(const std::string& call, const nlohmann::json& args = nlohmann::json::object()) const
    {
        reportCall(m_name, call, args);
    }
    // Raises one event to the app through the host's filter (setEventFilter); deliver must
    // carry copies of what it needs, since it may run later or more than once.
    void raiseEvent(const std::string& event, std::function<void()> deliver);
    // The answer callback handed to a host's prompt: the host may call it at any time, from
    // its own dialog; take runs on a later frame, and not at all once this sandbox is gone.
    template<typename... Args>
    std::function<void(Args...)> answerLater(std::type_identity_t<std::function<void(Args...)>> take)
    {
        std::weak_ptr<bool> alive = m_alive;
        return [this, alive, take = std::move(take)](Args... args) {
            if (!alive.expired())
                nextFrame([take, args...] { take(args...); });
        };
    }

private:
    std::string m_name;
    bool m_automatic = true;
    engine::FrameTimer m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // expires with this sandbox
};

// The sandboxes of the running process by name, for the simulator's injections.
Sandbox* findSandbox(const std::string& name);
std::vector<std::string> sandboxNames();

} // namespace sdk
