/*
 * Disturbs the app at three points: an outside component's event, the completion of an HTTP
 * request and a preference write. Each point asks take for a fault, which prefers an armed one to
 * a random draw, then fire reports it before its effect is applied. A kill only sets a flag; from
 * then on the points let nothing of the app through until processEnded clears it. processMade must
 * run once the process has its preference store, and beforeFrame once per frame, since held events
 * count down there.
 */
#include "hosts/common/Faults.hpp"

#include "engine/http/Http.hpp"
#include "hosts/common/ControlCommands.hpp"
#include "hosts/common/Sandboxes.hpp"
#include "sdk/Sandbox.hpp"

#include <array>
#include <stdexcept>

using nlohmann::json;

namespace host {

namespace {

// A reordered event waits this long for the next one, then comes on its own.
constexpr std::int64_t kReorderFrames = 60;
// What a drawn delay and a drawn status take.
constexpr std::int64_t kMaxDrawnDelay = 30;
constexpr std::array<long, 3> kDrawnStatuses = {404, 500, 503};

// The order is part of what a seed means: a random draw picks by index, so moving a name changes
// the faults of every seeded run.
const std::vector<std::string>& eventFaults()
{
    static const std::vector<std::string> names = {"drop", "duplicate", "delay", "reorder"};
    return names;
}

const std::vector<std::string>& httpFaults()
{
    static const std::vector<std::string> names = {"status", "timeout", "cut"};
    return names;
}

bool oneOf(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The kind of point "at" names: "SDK" or "SDK.EVENT", "http" or "http:TEXT", "pref" or "pref:KEY".
std::optional<std::string> pointKind(const std::string& at)
{
    if (at == "http" || at.starts_with("http:"))
        return "http";
    if (at == "pref" || at.starts_with("pref:"))
        return "pref";
    // Without a dot, find gives npos and substr the whole text, so "store" and "store.purchase"
    // both look up "store". The event name after the dot is not checked.
    if (sandboxNames().contains(at.substr(0, at.find('.'))))
        return "event";
    return std::nullopt;
}

// Whether the armed point `want` is the point passed: `at` its name ("store.purchase", "http",
// "pref") and detail the address or the key.
bool matches(const std::string& want, const std::string& at, const std::string& detail)
{
    // An empty point matches everywhere; take has already limited the fault to points of its kind.
    if (want.empty() || want == at)
        return true;
    // An address matches by any part of it, a preference key only as a whole.
    if (want.starts_with("http:"))
        return at == "http" && detail.find(want.substr(5)) != std::string::npos;
    if (want.starts_with("pref:"))
        return at == "pref" && detail == want.substr(5);
    // "store" names every event of the store.
    return at.starts_with(want + ".");
}

} // namespace

// The app's preferences as the process opened them, each write first asked of the faults.
class Faults::PrefGate final : public engine::PrefStore {
public:
    PrefGate(Faults& faults, engine::PrefStore& inner)
        : m_faults(faults)
        , m_inner(inner)
    {
    }

    std::string getString(const std::string& key, const std::string& def) override { return m_inner.getString(key, def); }
    int32_t getInt(const std::string& key, int32_t def) override { return m_inner.getInt(key, def); }
    void setString(const std::string& key, const std::string& value) override
    {
        // The check comes before the write, so a refusal throws before the inner store is touched.
        check(key);
        m_inner.setString(key, value);
    }
    void setInt(const std::string& key, int32_t value) override
    {
        check(key);
        m_inner.setInt(key, value);
    }
    bool hasKey(const std::string& key) override { return m_inner.hasKey(key); }
    void deleteKey(const std::string& key) override
    {
        check(key);
        m_inner.deleteKey(key);
    }
    std::vector<Entry> entries() override { return m_inner.entries(); }

    engine::PrefStore& inner() { return m_inner; }

private:
    // A refused write throws as the store's own failures do, the key left as it was.
    void check(const std::string& key)
    {
        if (std::optional<std::string> refused = m_faults.prefWrite(key))
            throw std::runtime_error(*refused);
    }

    Faults& m_faults;
    engine::PrefStore& m_inner;
};

// Must be constructed on the thread that runs the app: httpCompletion lets requests of other
// threads pass unfaulted. Both hooks capture this, so they may not outlive the object.
Faults::Faults(Emit emit)
    : m_emit(std::move(emit))
    , m_mainThread(std::this_thread::get_id())
{
    sdk::setEventFilter([this](const std::string& sdk, const std::string& event, std::function<void()> deliver) {
        componentEvent(sdk, event, std::move(deliver));
    });
    engine::setHttpFault([this](const std::string& url, engine::HttpResponse& response) {
        return httpCompletion(url, response);
    });
}

Faults::~Faults()
{
    sdk::setEventFilter({});
    engine::setHttpFault({});
    processEnded();
}

// A seed repeats a run only if the app passes the same points in the same order, as each draw
// advances the one generator. Armed faults stay armed.
void Faults::setRandom(const RandomFaults& random)
{
    m_random = random;
    m_rng.seed(random.seed);
}

// Everything is validated before the fault is stored, so a command that throws arms nothing.
void Faults::arm(const json& c)
{
    Armed fault;
    fault.name = textField(c, "name");
    if (c.contains("at"))
        fault.at = textField(c, "at");
    std::optional<std::string> kind = fault.at.empty() ? std::nullopt : pointKind(fault.at);
    if (!fault.at.empty() && !kind)
        throw std::invalid_argument("\"at\" must be a fault point: SDK, SDK.EVENT, http, http:TEXT, pref or pref:KEY");
    // Without "at" there is no kind to compare, and the fault waits for the first point that suits
    // its name.
    auto needs = [&](const char* wanted, const char* words) {
        if (kind && *kind != wanted)
            throw std::invalid_argument("the fault " + fault.name + " comes only at " + words);
    };
    if (oneOf(eventFaults(), fault.name)) {
        needs("event", "an outside component's event");
        if (fault.name == "delay")
            fault.fields["frames"] = c.contains("frames")
                ? std::int64_t(numberField(c, "frames", 1, 2147483647, true, "a whole number of frames from 1 to 2147483647"))
                : std::int64_t(1);
    } else if (oneOf(httpFaults(), fault.name)) {
        needs("http", "an HTTP request");
        if (fault.name == "status")
            fault.fields["status"] = c.contains("status")
                ? long(numberField(c, "status", 100, 599, true, "a whole number from 100 to 599"))
                : 500L;
    } else if (fault.name == "refuse") {
        needs("pref", "a preference write");
    } else if (fault.name != "kill") {
        throw std::invalid_argument("unknown fault \"" + fault.name + "\"");
    }
    // A kill without a point does not wait for one: it fires here and is never stored.
    if (fault.name == "kill" && fault.at.empty())
        return fire(fault, "now", json::object());
    m_armed.push_back(std::move(fault));
}

// Takes the earliest armed fault that fits and removes it, so each strikes once. While exempt, it
// neither uses up an armed fault nor draws a number, which keeps the random sequence unchanged.
std::optional<Faults::Armed> Faults::take(Point point, const std::string& at, const std::string& detail)
{
    if (m_exempt)
        return std::nullopt;
    auto fits = [point](const std::string& name) {
        if (name == "kill")
            return true;
        if (point == Point::Event)
            return oneOf(eventFaults(), name);
        if (point == Point::Http)
            return oneOf(httpFaults(), name);
        return name == "refuse";
    };
    for (auto it = m_armed.begin(); it != m_armed.end(); ++it) {
        if (fits(it->name) && matches(it->at, at, detail)) {
            Armed fault = std::move(*it);
            m_armed.erase(it);
            return fault;
        }
    }
    if (!m_random || m_random->rate <= 0)
        return std::nullopt;
    // 53 random bits as a fraction, the same on every library.
    if (double(m_rng() >> 11) * 0x1.0p-53 >= m_random->rate)
        return std::nullopt;
    std::vector<std::string> names = point == Point::Event ? eventFaults()
        : point == Point::Http                             ? httpFaults()
                                                           : std::vector<std::string>{"refuse"};
    // Every name is about equally likely: a kill is one in five at an event, one in four at a
    // request and one in two at a write.
    names.push_back("kill");
    Armed fault;
    fault.name = names[m_rng() % names.size()];
    if (fault.name == "delay")
        fault.fields["frames"] = std::int64_t(1 + m_rng() % kMaxDrawnDelay);
    if (fault.name == "status")
        fault.fields["status"] = kDrawnStatuses[m_rng() % kDrawnStatuses.size()];
    return fault;
}

void Faults::fire(const Armed& fault, const std::string& at, json extra)
{
    json event = {{"ev", "fault"}, {"name", fault.name}, {"at", at}};
    for (auto& [key, value] : fault.fields.items())
        event[key] = value;
    for (auto& [key, value] : extra.items())
        event[key] = value;
    // Set before the event goes out, so whatever the receiver does already finds the process
    // killed.
    if (fault.name == "kill")
        m_killed = true;
    if (m_emit)
        m_emit(std::move(event));
}

// A dropped or killed event simply reaches no deliver call. For "reorder", A is held, B is
// delivered, and the release at the end then delivers A; a dropped or delayed B releases A as
// well.
void Faults::componentEvent(const std::string& sdk, const std::string& event, std::function<void()> deliver)
{
    if (m_killed)
        return;
    const std::string at = sdk + "." + event;
    std::optional<Armed> fault = take(Point::Event, at, "");
    if (!fault) {
        deliver();
    } else {
        fire(*fault, at, json::object());
        if (fault->name == "duplicate") {
            deliver();
            // The first delivery can run app code that passes another point and is killed there.
            if (!m_killed)
                deliver();
        } else if (fault->name == "delay") {
            m_delayed.push_back({std::move(deliver), fault->fields["frames"].get<std::int64_t>()});
        } else if (fault->name == "reorder") {
            // One held at a time: an earlier one goes first.
            releaseReordered();
            // The return that follows skips the release below, which would deliver this event at
            // once.
            m_reordered = Held{std::move(deliver), kReorderFrames};
            return;
        }
    }
    releaseReordered();
}

void Faults::releaseReordered()
{
    if (!m_reordered || m_killed)
        return;
    // Moved out and cleared before the call, because delivering can lead to another event that
    // comes back here and would deliver it twice.
    std::function<void()> deliver = std::move(m_reordered->deliver);
    m_reordered.reset();
    deliver();
}

void Faults::beforeFrame()
{
    // Due events are collected first, since a delivery may add to m_delayed during the loop. A
    // delay of 1 ends at the next call, 3 at the third. They are delivered directly, without being
    // asked for a fault again.
    std::vector<std::function<void()>> due;
    for (auto it = m_delayed.begin(); it != m_delayed.end();) {
        if (--it->framesLeft <= 0) {
            due.push_back(std::move(it->deliver));
            it = m_delayed.erase(it);
        } else {
            ++it;
        }
    }
    if (m_reordered && --m_reordered->framesLeft <= 0)
        releaseReordered();
    for (auto& deliver : due)
        if (!m_killed)
            deliver();
}

bool Faults::httpCompletion(const std::string& url, engine::HttpResponse& response)
{
    // httpSend of another thread: outside the app's own work, never faulted.
    if (std::this_thread::get_id() != m_mainThread)
        return true;
    if (m_killed)
        return false;
    std::optional<Armed> fault = take(Point::Http, "http", url);
    if (!fault)
        return true;
    fire(*fault, "http", {{"url", url}});
    if (fault->name == "kill")
        return false;
    if (fault->name == "status") {
        response.status = fault->fields["status"].get<long>();
        response.body.clear();
        // 503 gives "HTTP 503"; a status below 400 leaves the error empty.
        response.error = response.status >= 400 ? "HTTP " + std::to_string(response.status) : "";
    } else if (fault->name == "timeout") {
        response = {0, "", "Timeout was reached", ""};
    } else if (fault->name == "cut") {
        // As curl reports a connection closed before the length the response announced.
        const std::size_t kept = response.body.size() / 2;
        // Of 101 bytes, 50 are kept and 51 reported missing; the status stays as received.
        const std::size_t missing = response.body.size() - kept;
        response.body.resize(kept);
        response.error = "transfer closed with " + std::to_string(missing) + " bytes remaining to read";
    }
    return true;
}

std::optional<std::string> Faults::prefWrite(const std::string& key)
{
    if (m_killed)
        return "the process is being killed";
    std::optional<Armed> fault = take(Point::Pref, "pref", key);
    if (!fault)
        return std::nullopt;
    // A kill ends here like "refuse": the write is turned down, so the dying process stores
    // nothing more.
    fire(*fault, "pref", {{"key", key}});
    return "preference database write of " + key + " failed: database or disk is full";
}

void Faults::exempt(const std::function<void()>& fn)
{
    // The earlier value is restored, also after an exception, so a nested call does not end the
    // outer exemption.
    bool was = m_exempt;
    m_exempt = true;
    try {
        fn();
    } catch (...) {
        m_exempt = was;
        throw;
    }
    m_exempt = was;
}

// Wraps the store in place now, so writes made before this call pass no fault point.
void Faults::processMade()
{
    engine::PrefStore* store = engine::prefsOrNull();
    if (!store)
        return;
    m_prefs = std::make_unique<PrefGate>(*this, *store);
    engine::setPrefs(m_prefs.get());
}

// Events still held die with the process. Armed faults and the random generator's state carry over
// to the next one.
void Faults::processEnded()
{
    // The process's own store is gone, or goes now with it.
    if (m_prefs && engine::prefsOrNull() == m_prefs.get())
        engine::setPrefs(nullptr);
    m_prefs.reset();
    m_delayed.clear();
    m_reordered.reset();
    m_killed = false;
}

} // namespace host
