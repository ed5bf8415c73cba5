#include "hosts/desktop/DesktopApp.hpp"

#include "app/AppProcess.hpp"
#include "app/AppState.hpp"
#include "engine/http/Http.hpp"
#include "engine/Runtime.hpp"
#include "hosts/common/ControlProtocol.hpp"
#include "hosts/common/HostCore.hpp"
#include "hosts/common/PrettyPrinter.hpp"
#include "hosts/desktop/Banner.hpp"
#include "hosts/desktop/ControlInput.hpp"
#include "hosts/desktop/FramePacer.hpp"
#include "hosts/desktop/PageFolderWatch.hpp"
#include "hosts/desktop/PopupLayer.hpp"
#include "hosts/desktop/ScreenshotCommand.hpp"
#include "hosts/desktop/Screenshots.hpp"
#include "hosts/desktop/TerminalLog.hpp"
#include "hosts/desktop/WindowLayer.hpp"
#include "hosts/desktop/prompts/Notifier.hpp"
#include "hosts/desktop/prompts/PromptDialogs.hpp"
#include "hosts/desktop/ui/UiPainter.hpp"
#include "hosts/desktop/webview/DesktopWebView.hpp"
#include "hosts/desktop/webview/WebViewPrewarm.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace desktop {

namespace {

constexpr double kDefaultFrameRate = 60;

// The installed extension lies beside the installed program; a build uses its own folder.
std::filesystem::path installedExtensionDir()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    // Two levels up from the executable: /usr/bin/vantrel leads to /usr/lib/vantrel/web-extension.
    // An empty path tells the caller that no such folder exists.
    std::filesystem::path dir = exe.parent_path().parent_path() / "lib" / "vantrel" / "web-extension";
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

// Searches from the back of the list, so of several displayed views the last one wins. Returns
// null when no desktop view is displayed.
DesktopWebView* frontView()
{
    auto views = sdk::webViews();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (auto* view = dynamic_cast<DesktopWebView*>(*it); view && view->isDisplayed())
            return view;
    return nullptr;
}

// The reload keys of a browser: F5, Ctrl+R.
bool isReloadKey(const GdkEventKey* event)
{
    return event->keyval == GDK_KEY_F5
           || ((event->state & GDK_CONTROL_MASK) && gdk_keyval_to_lower(event->keyval) == GDK_KEY_r);
}

} // namespace

DesktopApp::DesktopApp(Options options, GtkApplication* application)
    : m_options(std::move(options))
    , m_application(application)
    , m_log(std::make_unique<TerminalLog>(std::cerr, m_options.quiet))
{
    m_activateHandler = g_signal_connect(application, "activate", G_CALLBACK(&DesktopApp::onActivate), this);
    GSimpleAction* openUrl = g_simple_action_new("open-url", G_VARIANT_TYPE_STRING);
    g_signal_connect(openUrl, "activate", G_CALLBACK(&DesktopApp::onOpenUrlAction), this);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(openUrl));
    g_object_unref(openUrl);
    installNotificationActions(G_APPLICATION(application));
}

DesktopApp::~DesktopApp()
{
    // Nothing that outlives this object may call back here: the application, its action (a
    // caller may hold it), the window and its drawing.
    sdk::setMessageIgnoredLog({});
    if (!m_options.control)
        engine::setHttpObserver({});
    g_signal_handler_disconnect(m_application, m_activateHandler);
    if (GAction* openUrl = g_action_map_lookup_action(G_ACTION_MAP(m_application), "open-url"))
        g_signal_handlers_disconnect_by_data(openUrl, this);
    g_action_map_remove_action(G_ACTION_MAP(m_application), "open-url");
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_drawing, this);
    }
    m_pacer.reset();
    if (m_prewarmSource)
        g_source_remove(m_prewarmSource);
    m_pageWatch.reset();
    // They ask the app what to draw and answer its script: they go before the app does.
    m_shot.reset();
    m_popups.reset();
    // The app's views go with its process, before the widgets they live in.
    m_input.reset();
    m_protocol.reset();
    m_core.reset();
    m_prewarm.reset();
    m_notifier.reset();
    m_screenshots.reset();
    m_banner.reset();
    m_layer.reset();
    if (m_window)
        gtk_widget_destroy(m_window);
}

void DesktopApp::onActivate(GApplication*, gpointer self)
{
    static_cast<DesktopApp*>(self)->activate();
}

void DesktopApp::onOpenUrlAction(GSimpleAction*, GVariant* parameter, gpointer self)
{
    auto* app = static_cast<DesktopApp*>(self);
    app->openDeepLink(g_variant_get_string(parameter, nullptr));
}

void DesktopApp::activate()
{
    if (m_activated) {
        if (m_window)
            gtk_window_present(GTK_WINDOW(m_window));
        return;
    }
    m_activated = true;
    buildWindow();
    try {
        startCore();
    } catch (const std::exception& error) {
        fail(error);
    }
}

void DesktopApp::buildWindow()
{
    m_window = gtk_application_window_new(m_application);
    gtk_window_set_title(GTK_WINDOW(m_window), "Vantrel");
    // Any shape: the pages take the window as it is, the app's own screens are fitted in it.
    gtk_window_set_default_size(GTK_WINDOW(m_window), m_options.width, m_options.height);

    m_overlay = gtk_overlay_new();
    m_drawing = gtk_drawing_area_new();
    gtk_widget_add_events(m_drawing, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    gtk_container_add(GTK_CONTAINER(m_overlay), m_drawing);
    gtk_container_add(GTK_CONTAINER(m_window), m_overlay);
    m_layer = std::make_unique<WindowLayer>(GTK_OVERLAY(m_overlay));
    m_banner = std::make_unique<Banner>(GTK_OVERLAY(m_overlay));
    m_popups = std::make_unique<PopupLayer>(*m_layer, [this]() -> engine::Runtime* {
        return m_core && m_core->running() ? m_core->runtime() : nullptr;
    });
    if (!m_options.screenshots.empty())
        m_screenshots = std::make_unique<Screenshots>(m_options.screenshots);
    m_shot = std::make_unique<ScreenshotCommand>(m_window);

    g_signal_connect(m_drawing, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
        static_cast<DesktopApp*>(self)->draw(cr);
        return TRUE;
    }), this);
    g_signal_connect(m_drawing, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
        if (event->button == GDK_BUTTON_PRIMARY)
            static_cast<DesktopApp*>(self)->clicked(event->x, event->y);
        return TRUE;
    }), this);
    g_signal_connect(m_drawing, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
        auto* app = static_cast<DesktopApp*>(self);
        app->updateViewport();
        gtk_widget_queue_draw(app->m_drawing);
    }), this);
    // Before the window hands the key to the focused widget, the web view included.
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(+[](GtkWidget* window, GdkEventKey* event, gpointer self) -> gboolean {
        auto* app = static_cast<DesktopApp*>(self);
        // A player never reloads the game by a stray key: only a page's developer does.
        if (app->m_options.dev && isReloadKey(event)) {
            app->reloadShownPage();
            return TRUE;
        }
        if (event->keyval != GDK_KEY_F11)
            return FALSE;
        if (app->m_fullScreen)
            gtk_window_unfullscreen(GTK_WINDOW(window));
        else
            gtk_window_fullscreen(GTK_WINDOW(window));
        return TRUE;
    }), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
        if (event->keyval != GDK_KEY_Escape)
            return FALSE;
        static_cast<DesktopApp*>(self)->keyReleased(event->keyval);
        return TRUE;
    }), this);
    // The window manager may refuse or end full screen itself: its state is what counts.
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
        static_cast<DesktopApp*>(self)->m_fullScreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        return FALSE;
    }), this);
    // Losing the window is going to the background; getting it back is coming back.
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer self) {
        auto* app = static_cast<DesktopApp*>(self);
        engine::Runtime* rt = app->m_core ? app->m_core->runtime() : nullptr;
        if (rt && app->m_core->running())
            rt->setPaused(!gtk_window_is_active(GTK_WINDOW(window)));
    }), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        // Its widgets go with it.
        auto* app = static_cast<DesktopApp*>(self);
        app->m_window = app->m_overlay = app->m_drawing = nullptr;
        app->m_closing = true;
    }), this);

    gtk_widget_show_all(m_window);
}

void DesktopApp::startCore()
{
    host::HostParts parts;
    DesktopWebViewSettings settings;
    settings.dev = m_options.dev;
    if (m_options.dev)
        settings.inspector = std::make_shared<InspectorCarry>();
    settings.extensionDir = installedExtensionDir();
    settings.dataDir = m_options.dataDir / "webview";
    TerminalLog* log = m_log.get();
    settings.log.loading = [log](const std::string& url) { log->loading(url); };
    settings.log.loadFailed = [log](const std::string& url, int status, const std::string& error) {
        log->loadFailed(url, status, error);
    };
    settings.log.console = [log](const std::string& level, const std::string& text, const std::string& source,
                                 unsigned line) { log->pageConsole(level, text, source, line); };
    settings.log.processEnded = [log](const std::string& url, const std::string& why) {
        log->pageProcessEnded(url, why);
    };
    m_prewarm = std::make_shared<WebViewPrewarm>(settings);
    settings.prewarm = m_prewarm;
    parts.webViews = [this, settings] { return std::make_unique<DesktopWebView>(*m_layer, settings); };
    parts.pages.navigate = [](sdk::WebView& view, const std::string& url) {
        auto* page = dynamic_cast<DesktopWebView*>(&view);
        if (page)
            page->navigateFromPage(url);
        return page != nullptr;
    };
    parts.pages.moveMainFrame = [](sdk::WebView& view, const std::string&) -> bool {
        if (!dynamic_cast<DesktopWebView*>(&view))
            return false;
        throw std::runtime_error("a real page moves only by loading: \"navigate\" is the simulator's, use \"page\"");
    };
    host::SandboxPrompts prompts;
    if (!m_options.autoAnswer)
        prompts = dialogPrompts(GTK_WINDOW(m_window));
    m_notifier = std::make_unique<Notifier>(
        G_APPLICATION(m_application),
        [this](const std::string& title, const std::string& body, std::function<void()> open) {
            m_banner->show(title, body, std::move(open));
        });
    prompts.notificationPresenter = m_notifier->presenter();
    parts.components = host::sandboxComponents(prompts);
    parts.screenshot = [this](const std::string& path, host::PictureDone done) {
        // As the app is now, not as at its last frame: a command may have just shown a popup.
        if (m_window) {
            updateViewport();
            m_popups->update();
            gtk_widget_queue_draw(m_drawing);
        }
        m_shot->take(path, std::move(done));
    };

    m_core = std::make_unique<host::HostCore>(m_options, m_clock, std::move(parts));
    // A page's developer sees in the terminal why a message of the page did nothing.
    sdk::setMessageIgnoredLog([log](int, const std::string& scheme, const std::string& path, const std::string& why) {
        log->ignored(host::ignoredText({{"scheme", scheme}, {"path", path}, {"why", why}}));
    });
    // The control protocol reports the app's requests itself and takes this observer.
    if (!m_options.control) {
        engine::setHttpObserver({nullptr, [log](const std::string& url, const engine::HttpResponse& response) {
            if (!response.ok())
                log->loadFailed(url, response.status >= 400 ? int(response.status) : 0, response.error);
        }});
    }
    m_core->onProcessEnded = closeProcessDialogs; // the test services' dialogs go with their process
    m_core->onOpenUrl = [this](const std::string& url) { openWithSystem(url); };
    if (!m_options.control) {
        // Closing the app from the page closes the window; a script decides itself.
        m_core->onQuit = [this] {
            if (m_window)
                gtk_window_close(GTK_WINDOW(m_window));
        };
    }

    if (m_options.control) {
        // The frames below run the protocol's waiting commands; the main loop reads the lines.
        m_events = std::make_unique<host::EventWriter>(std::cout, m_options.pretty);
        m_protocol = std::make_unique<host::ControlProtocol>(
            *m_core, 1.0 / kDefaultFrameRate, nullptr, [this](const host::ControlEvent& event) { m_events->write(event); },
            [this] { m_events->flush(); });
        m_protocol->startProcess();
        m_input = std::make_unique<ControlInput>(
            0, [this](std::string line) { controlLine(std::move(line)); }, [this] { endControl(0); });
        m_input->readLine();
    } else {
        m_core->startProcess();
    }
    if (m_options.dev && m_options.pagesDir) {
        m_pageWatch = std::make_unique<PageFolderWatch>(*m_options.pagesDir, [this] { reloadShownPage(); });
        m_log->watching(m_options.pagesDir->string());
    }
    m_pacer = std::make_unique<FramePacer>([this] { frameTick(); });
    m_lastFrame = host::realNow();
    scheduleFrame();
    prewarmAfterFirstFrame();
}

void DesktopApp::prewarmAfterFirstFrame()
{
    if (!m_window)
        return;
    // The splash's first wait shows nothing new: the web processes start then, not at the
    // first web view, once the first frame has gone to the screen (the idle runs after it).
    m_prewarmDraw = g_signal_connect(m_window, "draw", G_CALLBACK(+[](GtkWidget* window, cairo_t*, gpointer self) -> gboolean {
        auto* app = static_cast<DesktopApp*>(self);
        g_signal_handler_disconnect(window, std::exchange(app->m_prewarmDraw, 0));
        app->m_prewarmSource = g_idle_add_full(G_PRIORITY_LOW, +[](gpointer self) -> gboolean {
            auto* app = static_cast<DesktopApp*>(self);
            app->m_prewarmSource = 0;
            if (app->m_core)
                app->m_prewarm->start(app->m_core->gameHostUrl());
            return G_SOURCE_REMOVE;
        }, app, nullptr);
        return FALSE;
    }), this);
}

void DesktopApp::scheduleFrame()
{
    double rate = kDefaultFrameRate;
    if (engine::Runtime* rt = m_core ? m_core->runtime() : nullptr; rt && rt->app().targetFrameRate > 0)
        rate = rt->app().targetFrameRate;
    m_pacer->plan(m_lastFrame, 1.0 / rate, frameWorkDueIn());
}

double DesktopApp::frameWorkDueIn() const
{
    engine::Runtime* rt = m_core && m_core->running() ? m_core->runtime() : nullptr;
    // A waiting command and a screenshot still to take count frames or watch each one.
    if (!rt || (m_protocol && m_protocol->busy()) || (m_screenshots && m_screenshots->waiting()))
        return 0;
    return rt->nextDueIn();
}

void DesktopApp::frameTick()
{
    m_lastFrame = host::realNow();
    try {
        if (m_protocol)
            m_protocol->runFrame([this] { m_core->step(); });
        else if (m_core)
            m_core->step();
    } catch (const std::exception& error) {
        return fail(error);
    }
    updateViewport(); // the app may have changed its screen
    m_popups->update();
    // Painted again only when the picture would change: mostly a page covers it.
    if (engine::Runtime* rt = m_core ? m_core->runtime() : nullptr; m_drawing && rt) {
        std::uint64_t digest = uiDigest(*rt, m_layer->viewport(), m_popups->drawnAbove());
        if (digest != std::exchange(m_drawnDigest, digest))
            gtk_widget_queue_draw(m_drawing);
    }
    if (m_screenshots)
        takeDueScreenshot();
    logPopup();
    if (m_closing && !m_protocol)
        return; // the window is gone: no more frames
    scheduleFrame();
}

void DesktopApp::controlLine(std::string line)
{
    m_protocol->startLine(line, [this](std::optional<int> status) {
        if (status)
            endControl(*status);
        else
            m_input->readLine();
    });
}

void DesktopApp::endControl(int status)
{
    m_status = status;
    g_application_quit(G_APPLICATION(m_application));
}

void DesktopApp::fail(const std::exception& error)
{
    std::cerr << "vantrel: " << error.what() << std::endl;
    if (m_pacer)
        m_pacer->stop();
    endControl(1);
}

void DesktopApp::openDeepLink(const std::string& url)
{
    if (m_window)
        gtk_window_present(GTK_WINDOW(m_window));
    // A link that arrives while the core is not running only raises the window.
    if (m_core && m_core->running())
        m_core->runtime()->app().activateDeepLink(url);
}

void DesktopApp::openWithSystem(const std::string& url)
{
    // The desktop's own handler for the address; never a shell, so nothing in it is run.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, +[](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            std::cerr << "vantrel: the address could not be opened: " << error->message << "\n";
            g_error_free(error);
        }
    }, nullptr);
}

void DesktopApp::keyReleased(guint)
{
    // Full screen is left first, as a desktop player expects; the next Escape is the back key.
    if (m_fullScreen && m_window) {
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
        return;
    }
    // A view whose back key navigates inside the page takes it while it can go back, unless a
    // popup of the app is up over it.
    if (DesktopWebView* view = frontView();
        view && !m_popups->shown() && view->backButtonEnabled() && view->goBack())
        return;
    if (m_core && m_core->running())
        m_core->runtime()->input().releaseKey(engine::Key::Escape);
}

void DesktopApp::reloadShownPage()
{
    // Through the app's view, as any reload: the app sees the load as it sees every other.
    if (DesktopWebView* view = frontView())
        view->reload();
}

void DesktopApp::clicked(double x, double y)
{
    if (m_core && m_core->running())
        clickAt(*m_core->runtime(), m_layer->viewport(), x, y);
}

void DesktopApp::updateViewport()
{
    engine::Runtime* rt = m_core ? m_core->runtime() : nullptr;
    if (!m_drawing || !m_layer)
        return;
    Viewport viewport = Viewport::fit(gtk_widget_get_allocated_width(m_drawing), gtk_widget_get_allocated_height(m_drawing),
                                      rt ? rt->screen().width : 1080, rt ? rt->screen().height : 1920);
    const Viewport& now = m_layer->viewport();
    if (viewport.scale != now.scale || viewport.offsetX != now.offsetX || viewport.offsetY != now.offsetY
        || viewport.screenWidth != now.screenWidth || viewport.screenHeight != now.screenHeight
        || viewport.widgetWidth != now.widgetWidth || viewport.widgetHeight != now.widgetHeight)
        m_layer->setViewport(viewport);
}

void DesktopApp::draw(cairo_t* cr)
{
    engine::Runtime* rt = m_core ? m_core->runtime() : nullptr;
    if (rt) {
        paintUi(cr, *rt, m_layer->viewport(), m_popups->drawnAbove());
    } else {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
}

void DesktopApp::logPopup()
{
    // Its text is set after it is shown: read once a frame, logged when it changes.
    engine::Runtime* rt = m_core && m_core->running() ? m_core->runtime() : nullptr;
    std::optional<vantrel::ShownPopup> popup = rt ? vantrel::topPopup(rt) : std::nullopt;
    std::string text = popup ? popup->text() : "";
    if (text == m_loggedPopup)
        return;
    m_loggedPopup = text;
    if (!text.empty())
        m_log->popup(text);
}

void DesktopApp::takeDueScreenshot()
{
    engine::Runtime* rt = m_core ? m_core->runtime() : nullptr;
    if (!rt || !m_window)
        return;
    DesktopWebView* view = frontView();
    m_screenshots->frameShown(m_window, rt->activeSceneName(), view && !view->url().empty());
}

} // namespace desktop
