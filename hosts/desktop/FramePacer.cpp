#include "hosts/desktop/FramePacer.hpp"

#include "engine/MainQueue.hpp"
#include "hosts/common/HostCore.hpp"

#include <cmath>
#include <utility>

namespace desktop {

namespace {

struct WakeSource {
    GSource source;
    FramePacer* pacer;
};

} // namespace

FramePlan planFrame(double lastFrame, double interval, double dueIn, bool followsWakeUp)
{
    // Work within two frames is taken at the frame rate, as when no frame is ever skipped.
    if (followsWakeUp || dueIn <= 2 * interval)
        return {lastFrame + interval, false};
    return {lastFrame + dueIn - interval, true};
}

FramePacer::FramePacer(std::function<void()> frame)
    : m_frame(std::move(frame))
{
    static GSourceFuncs funcs = {nullptr, &FramePacer::check, &FramePacer::dispatch, nullptr, nullptr, nullptr};
    m_wake = g_source_new(&funcs, sizeof(WakeSource));
    reinterpret_cast<WakeSource*>(m_wake)->pacer = this;
    // Before the events it runs a frame ahead of.
    g_source_set_priority(m_wake, G_PRIORITY_HIGH);
    g_source_attach(m_wake, nullptr);
    // A job a worker posts must wake the loop, as an event does.
    engine::mainQueue().setWakeUp([](void* context) { g_main_context_wakeup(static_cast<GMainContext*>(context)); },
                                  g_main_context_default());
}

FramePacer::~FramePacer()
{
    stop();
    engine::mainQueue().setWakeUp(nullptr, nullptr);
    g_source_destroy(m_wake);
    g_source_unref(m_wake);
}

gboolean FramePacer::check(GSource* source)
{
    // After every poll of the loop: asleep, whatever woke it is a wake-up.
    return reinterpret_cast<WakeSource*>(source)->pacer->m_asleep;
}

gboolean FramePacer::dispatch(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<WakeSource*>(source)->pacer->wokeUp();
    return G_SOURCE_CONTINUE;
}

void FramePacer::plan(double lastFrame, double interval, double dueIn)
{
    m_lastFrame = lastFrame;
    m_interval = interval;
    FramePlan next = planFrame(lastFrame, interval, dueIn, std::exchange(m_followsWakeUp, false));
    m_asleep = next.asleep;
    arm(next.at);
}

void FramePacer::stop()
{
    m_asleep = false;
    m_followsWakeUp = false;
    if (m_timeout)
        g_source_remove(std::exchange(m_timeout, 0));
}

void FramePacer::arm(double at)
{
    if (m_timeout)
        g_source_remove(std::exchange(m_timeout, 0));
    if (!std::isfinite(at))
        return;
    double wait = std::max(0.0, at - host::realNow());
    m_timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(std::lround(wait * 1000)), +[](gpointer self) -> gboolean {
        auto* pacer = static_cast<FramePacer*>(self);
        pacer->m_timeout = 0;
        pacer->run();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void FramePacer::run()
{
    m_asleep = false;
    m_frame();
}

void FramePacer::wokeUp()
{
    if (m_timeout)
        g_source_remove(std::exchange(m_timeout, 0));
    m_asleep = false;
    if (host::realNow() - m_lastFrame >= m_interval) {
        m_followsWakeUp = true;
        run();
    } else {
        arm(m_lastFrame + m_interval); // the frame after the wake-up, at the frame rate
    }
}

} // namespace desktop
