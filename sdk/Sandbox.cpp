/*
 * Holds the process-wide hooks for calls, set-aside files and events, and the registry that finds
 * a live sandbox by name. Reports go straight to the observer that is set, while events pass
 * through the filter, which decides when they are delivered.
 */
#include "sdk/Sandbox.hpp"

#include <vector>

namespace sdk {

namespace {

CallObserver& observer()
{
    static CallObserver o;
    return o;
}

SetAsideObserver& setAsideObserver()
{
    static SetAsideObserver o;
    return o;
}

EventFilter& eventFilter()
{
    static EventFilter f;
    return f;
}

std::map<std::string, Sandbox*>& registry()
{
    static std::map<std::string, Sandbox*> r;
    return r;
}

} // namespace

void setCallObserver(CallObserver o)
{
    observer() = std::move(o);
}

void reportCall(const std::string& sdk, const std::string& call, const nlohmann::json& args)
{
    if (observer())
        observer()(sdk, call, args);
}

void setSetAsideObserver(SetAsideObserver o)
{
    setAsideObserver() = std::move(o);
}

void reportSetAside(const engine::SetAsideFile& file)
{
    if (setAsideObserver())
        setAsideObserver()(file);
}

void setEventFilter(EventFilter filter)
{
    eventFilter() = std::move(filter);
}

void Sandbox::raiseEvent(const std::string& event, std::function<void()> deliver)
{
    if (!eventFilter())
        return deliver();
    // The filter may keep the event longer than this sandbox lives; the weak pointer lets a late
    // delivery notice that and do nothing.
    std::weak_ptr<bool> alive = m_alive;
    eventFilter()(m_name, event, [alive, deliver = std::move(deliver)] {
        if (!alive.expired())
            deliver();
    });
}

Sandbox::Sandbox(std::string name)
    : m_name(std::move(name))
{
    registry()[m_name] = this;
}

Sandbox::~Sandbox()
{
    auto it = registry().find(m_name);
    // A newer sandbox of the same name may have taken the entry over; destroying the older one
    // must leave it registered.
    if (it != registry().end() && it->second == this)
        registry().erase(it);
}

Sandbox* findSandbox(const std::string& name)
{
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

std::vector<std::string> sandboxNames()
{
    std::vector<std::string> names;
    for (auto& [name, sandbox] : registry())
        names.push_back(name);
    return names;
}

} // namespace sdk
