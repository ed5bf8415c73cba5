#pragma once

#include "engine/Clock.hpp"
#include "hosts/desktop/DesktopOptions.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace host {
class ControlProtocol;
class EventWriter;
class HostCore;
} // namespace host

namespace desktop {

class Banner;
class FramePacer;
class ControlInput;
class Notifier;
class PageFolderWatch;
class PopupLayer;
class ScreenshotCommand;
class Screenshots;
class TerminalLog;
class WebViewPrewarm;
class WindowLayer;

// The app in a GTK window: the engine's frames on the main loop with the real clock, its UI
// drawn in the window, the web views over it and its popups over them, the test services'
// dialogs, desktop notifications, and with --control the control protocol on standard input.
class DesktopApp {
public:
    DesktopApp(Options options, GtkApplication* application);
    // The application may outlive this, the window too while a reference to it is held:
    // every handler connected here is disconnected first.
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    // The exit status: the control script's, or 0.
    int status() const { return m_status; }

private:
    static void onActivate(GApplication* application, gpointer self);
    static void onOpenUrlAction(GSimpleAction* action, GVariant* parameter, gpointer self);
    void activate();
    void buildWindow();
    void startCore();
    // After the first frame is drawn, what the first web view would start is started.
    void prewarmAfterFirstFrame();
    void scheduleFrame();
    // When the next frame has work, as Runtime::nextDueIn().
    double frameWorkDueIn() const;
    void frameTick();
    void controlLine(std::string line);
    void endControl(int status);
    // What the app cannot go on from (a data file it cannot read): said on standard error,
    // and the program ends with status 1, as the simulator does.
    void fail(const std::exception& error);
    void openDeepLink(const std::string& url);
    void openWithSystem(const std::string& url);
    void keyReleased(guint keyval);
    // With --dev: the page shown loads again (F5, Ctrl+R, a save in the page folder).
    void reloadShownPage();
    void clicked(double x, double y);
    void draw(cairo_t* cr);
    void updateViewport();
    void takeDueScreenshot();
    void logPopup();

    Options m_options;
    GtkApplication* m_application;
    engine::RealClock m_clock;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_overlay = nullptr;
    GtkWidget* m_drawing = nullptr;
    std::unique_ptr<WindowLayer> m_layer;
    std::unique_ptr<PopupLayer> m_popups;
    std::unique_ptr<Banner> m_banner;
    std::unique_ptr<Screenshots> m_screenshots;
    std::unique_ptr<ScreenshotCommand> m_shot;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<host::HostCore> m_core;
    std::unique_ptr<host::EventWriter> m_events;
    std::unique_ptr<host::ControlProtocol> m_protocol;
    std::unique_ptr<ControlInput> m_input;
    std::unique_ptr<TerminalLog> m_log;
    std::unique_ptr<PageFolderWatch> m_pageWatch; // with --dev and --pages
    std::shared_ptr<WebViewPrewarm> m_prewarm;
    gulong m_prewarmDraw = 0;
    guint m_prewarmSource = 0;
    std::string m_loggedPopup; // the text of the popup up at the last frame
    gulong m_activateHandler = 0;
    std::unique_ptr<FramePacer> m_pacer;
    std::uint64_t m_drawnDigest = 0; // of what the drawing last asked to be painted
    double m_lastFrame = 0;
    bool m_activated = false;
    bool m_closing = false;
    bool m_fullScreen = false; // as the window manager last said
    int m_status = 0;
};

} // namespace desktop
