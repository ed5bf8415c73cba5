#pragma once

#include "hosts/common/HostCore.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace desktop {

// The control protocol's "screenshot" on the desktop: the picture of the window is taken at
// its next paint, once what the app is now (a popup a command has just shown, say) is on the
// screen, or when no paint came in a while (a window that is not mapped). One at a time, as
// the protocol runs its lines.
class ScreenshotCommand {
public:
    explicit ScreenshotCommand(GtkWidget* window);
    // A picture still waited for is dropped unanswered: whoever waits for it goes with this.
    ~ScreenshotCommand();
    ScreenshotCommand(const ScreenshotCommand&) = delete;
    ScreenshotCommand& operator=(const ScreenshotCommand&) = delete;

    // The window is drawn again first; done hears from the main loop, after this returns.
    void take(const std::string& path, host::PictureDone done);

private:
    void painted();
    void stopWaiting();

    GtkWidget* m_window; // held: it may be closed while a picture is waited for
    std::string m_path;
    host::PictureDone m_done;
    GdkFrameClock* m_clock = nullptr;
    gulong m_afterPaint = 0;
    guint m_fallback = 0;
};

} // namespace desktop
