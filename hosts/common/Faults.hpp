#pragma once

#include "engine/prefs/PrefStore.hpp"
#include "hosts/common/HostOptions.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace engine {
struct HttpResponse;
}

namespace host {

// The faults a host puts in on purpose (hosts/sim/README.md, Faults), at three kinds of fault
// point: an outside component's event on its way to the app (dropped, duplicated, delayed some
// frames, or swapped with the next), an HTTP completion (a status, a time-out, a body cut
// short) and a preference write (refused); a kill may come at any of them. A fault is armed
// by the "fault" command for the next point it names, or drawn at each point from a seeded
// generator, so that one seed and one script give one trace. Each fault that fires is one
// "fault" event. Hooks the sandboxes, HTTP and the PrefStore while it lives; main thread only,
// but for httpSend's completions, which may come on another thread.
class Faults {
public:
    using Emit = std::function<void(nlohmann::json event)>;

    explicit Faults(Emit emit);
    ~Faults();
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

    void setRandom(const RandomFaults& random);
    // The "fault" command: arms one fault, or with a kill and no point, kills at once (the host
    // then sees killDue()). Throws std::invalid_argument when the command names none.
    void arm(const nlohmann::json& command);

    // A process was made: its preferences pass through here from now on.
    void processMade();
    // The process is gone: what was held back for it goes with it.
    void processEnded();
    // Before each frame: the held-back events that are due reach the app.
    void beforeFrame();
    // A kill fired: the host ends this process and starts the next, as "restart" does. Until
    // then nothing more of this process lands: events and completions are dropped, writes refused.
    bool killDue() const { return m_killed; }
    // Runs fn with no fault drawn or fired (the host's own writes).
    void exempt(const std::function<void()>& fn);

private:
    struct Armed {
        std::string name;
        std::string at; // "" = the next point of the fault's kind
        nlohmann::json fields = nlohmann::json::object(); // "frames", "status"
    };
    struct Held {
        std::function<void()> deliver;
        std::int64_t framesLeft;
    };
    enum class Point { Event, Http, Pref };
    class PrefGate;

    std::optional<Armed> take(Point point, const std::string& at, const std::string& detail);
    void fire(const Armed& fault, const std::string& at, nlohmann::json extra);
    void componentEvent(const std::string& sdk, const std::string& event, std::function<void()> deliver);
    bool httpCompletion(const std::string& url, engine::HttpResponse& response);
    // The reason a write of key is refused, or none.
    std::optional<std::string> prefWrite(const std::string& key);
    void releaseReordered();

    Emit m_emit;
    std::optional<RandomFaults> m_random;
    std::mt19937_64 m_rng;
    std::vector<Armed> m_armed;
    std::vector<Held> m_delayed;
    std::optional<Held> m_reordered; // waits for the next event
    bool m_killed = false;
    bool m_exempt = false;
    std::unique_ptr<PrefGate> m_prefs;
    std::thread::id m_mainThread;
};

} // namespace host
