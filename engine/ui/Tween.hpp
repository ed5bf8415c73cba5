#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

class CanvasGroup;
class Component;
class Graphic;
class Object;
class RectTransform;
class Runtime;

enum class Ease { Linear, OutQuad, InOutSine };

// Restart jumps back to the start value for each loop; Yoyo plays every other loop backward.
enum class LoopType { Restart, Yoyo };

// Moves a float from its value at creation to an end value over a duration of scaled game
// time (a time scale of 0 holds it). Tweens run in a frame system of the current runtime,
// from the frame after the one they were made in. A tween bound to an object (or a
// component) dies with it and waits while its object is inactive.
//
//     Tween::rotateZ(rect, 100, 3)->setLoops(-1, LoopType::Yoyo);
class Tween : public std::enable_shared_from_this<Tween> {
public:
    using Handle = std::shared_ptr<Tween>;

    // Reads the start value with get now; writes each step with set.
    static Handle to(std::function<float()> get, std::function<void(float)> set, float end, double seconds);
    // Bound to the target; the angle is the RectTransform's rotation in degrees.
    static Handle rotateZ(RectTransform& target, float toDegrees, double seconds);
    // Bound to the target; tweens the colour's alpha.
    static Handle fade(Graphic& target, float toAlpha, double seconds);
    static Handle fade(CanvasGroup& target, float toAlpha, double seconds);

    Tween& setEase(Ease ease);
    // count: number of plays, -1 for endless. A Yoyo play forward and one back are two.
    Tween& setLoops(int count, LoopType type = LoopType::Restart);
    // Called once when the last loop ends; not when killed.
    Tween& onComplete(std::function<void()> callback);
    Tween& bindTo(Object& object);
    Tween& bindTo(Component& component);

    // Stops it where it is; it never steps again.
    void kill();
    // Neither finished nor killed nor dead with what it is bound to.
    bool isActive() const;
    bool isComplete() const { return m_complete; }

    float startValue() const { return m_start; }
    float endValue() const { return m_end; }
    double duration() const { return m_duration; }
    long long completedLoops() const { return m_completedLoops; }

    // Active tweens of a runtime.
    static std::size_t activeCount(Runtime& runtime);

private:
    friend struct TweenRunner;
    Tween(std::function<float()> get, std::function<void(float)> set, float end, double seconds);
    static Handle start(Handle tween, Runtime& runtime);
    // Advances by seconds of game time.
    void step(double seconds);
    bool bindingGone() const;
    bool bindingInactive() const;
    float valueAt(double elapsed, bool backward) const;
    void finish();

    std::function<void(float)> m_set;
    std::function<void()> m_onComplete;
    float m_start = 0;
    float m_end = 0;
    double m_duration = 0;
    double m_elapsed = 0; // within the current loop
    Ease m_ease = Ease::Linear;
    int m_loops = 1;
    LoopType m_loopType = LoopType::Restart;
    long long m_completedLoops = 0;
    bool m_killed = false;
    bool m_complete = false;
    bool m_bound = false;
    bool m_boundComponent = false;
    std::weak_ptr<Object> m_object;
    std::weak_ptr<Component> m_component;
    std::uint64_t m_createdFrame = 0;
};

} // namespace engine
