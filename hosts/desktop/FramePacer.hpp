#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>

namespace desktop {

// When the next frame runs, after a frame that ended at lastFrame (host::realNow() seconds):
// at the frame rate while the app has work for the next frame, else asleep until a frame
// before its next work is due (so the frames around it come at the frame rate, as if none
// had been skipped), or with nothing due, asleep until woken. A frame that follows a wake-up
// always has a frame after it at the frame rate, to take what the wake-up brought.
struct FramePlan {
    double at;   // realNow() seconds; infinity: only a wake-up
    bool asleep; // a wake-up before `at` runs a frame first
};
FramePlan planFrame(double lastFrame, double interval, double dueIn, bool followsWakeUp);

// The frames of the main loop (the default context) as planFrame has them. Asleep, anything that wakes the loop
// (a GTK event, a page message, a control line, a job posted to engine::mainQueue()) first
// runs a frame, when one is at least a frame interval late, before the loop hands the
// event on: the event lands in a fresh frame, as it does when frames run at the frame rate.
class FramePacer {
public:
    // frame runs one frame and then calls plan.
    explicit FramePacer(std::function<void()> frame);
    ~FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // dueIn: Runtime::nextDueIn(), 0 to keep the frame rate.
    void plan(double lastFrame, double interval, double dueIn);
    // No frame until the next plan.
    void stop();
    bool asleep() const { return m_asleep; }

private:
    static gboolean check(GSource* source);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    void arm(double at);
    void run();
    void wokeUp();

    std::function<void()> m_frame;
    GSource* m_wake = nullptr;
    guint m_timeout = 0;
    double m_lastFrame = 0;
    double m_interval = 0;
    bool m_asleep = false;
    bool m_followsWakeUp = false;
};

} // namespace desktop
