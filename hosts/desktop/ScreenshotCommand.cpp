#include "hosts/desktop/ScreenshotCommand.hpp"

#include "hosts/desktop/Screenshots.hpp"

#include <utility>

namespace desktop {

namespace {

// A window that is shown paints within a frame or two; one that does not is taken as it is.
constexpr guint kFallbackMs = 2000;

} // namespace

ScreenshotCommand::ScreenshotCommand(GtkWidget* window)
    : m_window(GTK_WIDGET(g_object_ref(window)))
{
}

ScreenshotCommand::~ScreenshotCommand()
{
    stopWaiting();
    g_object_unref(m_window);
}

void ScreenshotCommand::take(const std::string& path, host::PictureDone done)
{
    stopWaiting();
    m_path = path;
    m_done = std::move(done);
    GdkWindow* surface = gtk_widget_get_window(m_window);
    if (surface && gtk_widget_get_mapped(m_window)) {
        m_clock = GDK_FRAME_CLOCK(g_object_ref(gdk_window_get_frame_clock(surface)));
        m_afterPaint = g_signal_connect_swapped(m_clock, "after-paint", G_CALLBACK(+[](gpointer self) {
            static_cast<ScreenshotCommand*>(self)->painted();
        }), this);
        gtk_widget_queue_draw(m_window);
    }
    // Also what answers at once for a window that is gone: never before this returns.
    m_fallback = g_timeout_add(m_clock ? kFallbackMs : 0, +[](gpointer self) -> gboolean {
        auto* command = static_cast<ScreenshotCommand*>(self);
        command->m_fallback = 0;
        command->painted();
        return G_SOURCE_REMOVE;
    }, this);
}

void ScreenshotCommand::painted()
{
    stopWaiting();
    host::PictureDone done = std::exchange(m_done, {});
    if (!done)
        return;
    done(saveWindowPicture(m_window, m_path));
}

void ScreenshotCommand::stopWaiting()
{
    if (m_clock) {
        g_signal_handler_disconnect(m_clock, m_afterPaint);
        g_object_unref(std::exchange(m_clock, nullptr));
        m_afterPaint = 0;
    }
    if (m_fallback)
        g_source_remove(std::exchange(m_fallback, 0));
}

} // namespace desktop
