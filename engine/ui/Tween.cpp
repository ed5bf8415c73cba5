/*
 * Animates float values over game time. The factories read the start value, bind the tween to its
 * target where there is one, and register it through start() with the runtime's TweenRunner. Each
 * frame the runner passes the frame's delta time to step(), which counts finished plays, turns the
 * rest into an eased value and hands it to the setter. Killed, completed or orphaned tweens turn
 * inactive and are swept out after the stepping loop.
 */
#include "engine/ui/Tween.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/CanvasGroup.hpp"
#include "engine/ui/Graphic.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/RuntimeState.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace engine {

// The tweens of one runtime, stepped once per frame after the updates.
struct TweenRunner {
    // Shared handles, so a tween keeps running when the caller drops the one it was given.
    std::vector<Tween::Handle> tweens;

    void step(Runtime& runtime)
    {
        const Time& time = runtime.time();
        // Tweens made while stepping (in onComplete, say) wait for the next frame.
        auto running = tweens;
        // Iterating the copy also keeps the loop valid when a callback adds to the list, and keeps
        // each tween alive through its own step. Activity is tested per tween because an earlier
        // callback may have killed a later one.
        for (auto& tween : running) {
            if (!tween->isActive() || tween->m_createdFrame == time.frameCount || tween->bindingInactive())
                continue;
            tween->step(time.deltaTime);
        }
        std::erase_if(tweens, [](const Tween::Handle& t) { return !t->isActive(); });
    }

    // A tween waiting for its object moves again only once something has changed that object.
    double dueIn(const Runtime&) const
    {
        for (const auto& tween : tweens)
            if (tween->isActive() && !tween->bindingInactive())
                return 0;
        return std::numeric_limits<double>::infinity();
    }
};

// Without a getter the start is 0; a negative duration becomes 0.
Tween::Tween(std::function<float()> get, std::function<void(float)> set, float end, double seconds)
    : m_set(std::move(set))
    , m_start(get ? get() : 0.0f)
    , m_end(end)
    , m_duration(std::max(0.0, seconds))
{
}

Tween::Handle Tween::start(Handle tween, Runtime& runtime)
{
    tween->m_createdFrame = runtime.time().frameCount;
    runtimeState<TweenRunner>(runtime).tweens.push_back(tween);
    return tween;
}

// Unbound, so whatever the two functions capture must stay valid until the tween completes or is
// killed.
Tween::Handle Tween::to(std::function<float()> get, std::function<void(float)> set, float end, double seconds)
{
    Handle tween(new Tween(std::move(get), std::move(set), end, seconds));
    return start(std::move(tween), Runtime::current());
}

Tween::Handle Tween::rotateZ(RectTransform& target, float toDegrees, double seconds)
{
    // The lambdas hold a raw pointer. The binding below protects it: the runner checks isActive()
    // before each step and so skips a tween whose target is destroyed.
    RectTransform* t = &target;
    Handle tween(new Tween([t] { return t->rotation(); }, [t](float v) { t->setRotation(v); }, toDegrees, seconds));
    tween->bindTo(target);
    return start(std::move(tween), target.runtime());
}

Tween::Handle Tween::fade(Graphic& target, float toAlpha, double seconds)
{
    Graphic* g = &target;
    Handle tween(new Tween([g] { return g->color().a; },
                           [g](float v) {
                               // Reads the colour afresh each step, so changes made to r, g or b
                               // during the fade survive.
                               Color c = g->color();
                               c.a = v;
                               g->setColor(c);
                           },
                           toAlpha, seconds));
    tween->bindTo(target);
    return start(std::move(tween), target.runtime());
}

Tween::Handle Tween::fade(CanvasGroup& target, float toAlpha, double seconds)
{
    CanvasGroup* g = &target;
    Handle tween(new Tween([g] { return g->alpha(); }, [g](float v) { g->setAlpha(v); }, toAlpha, seconds));
    tween->bindTo(target);
    return start(std::move(tween), target.runtime());
}

Tween& Tween::setEase(Ease ease)
{
    m_ease = ease;
    return *this;
}

Tween& Tween::setLoops(int count, LoopType type)
{
    // Any negative count means endless, and 0 is raised to one play.
    m_loops = count < 0 ? -1 : std::max(1, count);
    m_loopType = type;
    return *this;
}

Tween& Tween::onComplete(std::function<void()> callback)
{
    m_onComplete = std::move(callback);
    return *this;
}

Tween& Tween::bindTo(Object& object)
{
    // The flag is needed because an empty weak pointer alone can't tell a tween that was never
    // bound from one whose object is gone.
    m_bound = true;
    m_object = object.weak_from_this();
    return *this;
}

Tween& Tween::bindTo(Component& component)
{
    m_boundComponent = true;
    m_component = component.weak_from_this();
    return bindTo(component.object());
}

void Tween::kill()
{
    // Only marks it; the runner drops the handle at its next step, and onComplete is not called.
    m_killed = true;
}

bool Tween::isActive() const
{
    return !m_killed && !m_complete && !bindingGone();
}

bool Tween::bindingGone() const
{
    if (!m_bound)
        return false;
    auto object = m_object.lock();
    if (!object || object->isDestroyed())
        return true;
    if (m_boundComponent) {
        auto component = m_component.lock();
        if (!component || component->isDestroyed())
            return true;
    }
    return false;
}

bool Tween::bindingInactive() const
{
    // An unbound tween locks to null and so never waits. Only the object's active state counts,
    // not whether a bound component is enabled.
    auto object = m_object.lock();
    return object && !object->activeInHierarchy();
}

std::size_t Tween::activeCount(Runtime& runtime)
{
    auto& tweens = runtimeState<TweenRunner>(runtime).tweens;
    // Filtered because killed tweens stay in the list until the next step.
    return std::size_t(std::count_if(tweens.begin(), tweens.end(), [](auto& t) { return t->isActive(); }));
}

namespace {

double eased(Ease ease, double p)
{
    // Each curve maps 0 to 0 and 1 to 1; halfway, OutQuad gives 0.75 and InOutSine 0.5.
    switch (ease) {
    case Ease::Linear:
        return p;
    case Ease::OutQuad:
        return -p * (p - 2);
    case Ease::InOutSine:
        return -(std::cos(std::numbers::pi * p) - 1) / 2;
    }
    return p;
}

} // namespace

float Tween::valueAt(double elapsed, bool backward) const
{
    double p = m_duration > 0 ? std::clamp(elapsed / m_duration, 0.0, 1.0) : 1.0;
    // Flipped before easing, so a backward play retraces the forward curve. From 0 to 100 with
    // OutQuad, a quarter of the way back is p = 0.75, giving 93.75.
    if (backward)
        p = 1 - p;
    return float(m_start + (double(m_end) - m_start) * eased(m_ease, p));
}

void Tween::step(double seconds)
{
    auto backwardIn = [this](long long play) { return m_loopType == LoopType::Yoyo && play % 2 == 1; };
    m_elapsed += seconds;

    // Whole plays that ended in this step; a zero-length tween ends one play per step.
    long long plays = m_duration > 0 ? (long long)std::floor(m_elapsed / m_duration) : 1;
    // Endless tweens (-1) never enter here. Time beyond the last play is discarded, and the final
    // value follows that play's direction: a Yoyo of two loops ends on the start value, one of
    // three on the end value. The value is written before finish(), so onComplete already sees it.
    if (m_loops >= 0 && plays >= m_loops - m_completedLoops) {
        m_completedLoops = m_loops;
        m_elapsed = m_duration;
        if (m_set)
            m_set(valueAt(m_duration, backwardIn(m_loops - 1)));
        finish();
        return;
    }
    // One long step may end several plays: with duration 2 and elapsed 1.5, a step of 3 gives 4.5,
    // so two plays are counted and 0.5 remains. The clamp absorbs rounding error.
    if (plays > 0) {
        m_completedLoops += plays;
        m_elapsed = m_duration > 0 ? std::clamp(m_elapsed - double(plays) * m_duration, 0.0, m_duration) : 0;
    }
    if (m_set)
        m_set(valueAt(m_elapsed, backwardIn(m_completedLoops)));
}

void Tween::finish()
{
    // Set before the callback, which therefore sees the tween as complete and inactive.
    m_complete = true;
    if (m_onComplete) {
        // Moved to a local so the callback can set a new onComplete without destroying the
        // function being run, and so its captures are released afterwards.
        auto callback = std::move(m_onComplete);
        m_onComplete = nullptr;
        callback();
    }
}

} // namespace engine
