#include "hosts/desktop/webview/DesktopWebView.hpp"

#include "hosts/desktop/webview/WebViewPrewarm.hpp"

#include "sdk/webview/WebViewWiring.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace desktop {

namespace {

constexpr guint kFadeStepMs = 16;

// One web context per extension folder and data folder: both are fixed once its first page
// process has started. They live as long as the process.
WebKitWebContext* contextFor(const std::filesystem::path& extensionDir, const std::filesystem::path& dataDir)
{
    static std::map<std::pair<std::string, std::string>, WebKitWebContext*> contexts;
    auto key = std::make_pair(extensionDir.string(), dataDir.string());
    auto it = contexts.find(key);
    if (it != contexts.end())
        return it->second;
    WebKitWebsiteDataManager* data = nullptr;
    if (dataDir.empty()) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        auto base = (dataDir / "data").string();
        auto cache = (dataDir / "cache").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_web_extensions_directory(context, key.first.c_str());
    // Pages that do not change do not need the memory of a cache of pages gone by.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    contexts.emplace(key, context);
    return context;
}

std::filesystem::path extensionDirOf(const DesktopWebViewSettings& settings)
{
    if (!settings.extensionDir.empty())
        return settings.extensionDir;
    if (const char* dir = g_getenv("VANTREL_WEB_EXTENSION_DIR"); dir && *dir)
        return dir;
    return VANTREL_WEB_EXTENSION_DIR;
}

// The ports browsers refuse to speak HTTP to (the Fetch standard's "bad ports"). WebKit
// refuses a load to one with a console line only: no failed load follows, and the app would
// wait for its page time-out before the player hears of it.
bool blockedPort(const std::string& url)
{
    static constexpr int kBadPorts[] = {0, 1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69, 77,
        79, 87, 95, 101, 102, 103, 104, 109, 110, 111, 113, 115, 117, 119, 123, 135, 137, 139, 143, 161, 179, 389,
        427, 465, 512, 513, 514, 515, 526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993, 995,
        1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697,
        10080};
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return false;
    const char* scheme = g_uri_get_scheme(uri);
    bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    return web && port >= 0 && std::find(std::begin(kBadPorts), std::end(kBadPorts), port) != std::end(kBadPorts);
}

bool trusted(const std::string& url)
{
    auto origin = sdk::originOf(url);
    return origin && sdk::isTrustedOrigin(*origin);
}

// The base's code of a load error; nullopt when the load did not fail but was given up
// (ignored by a policy, replaced by another load, stopped).
std::optional<sdk::WebViewError> errorCode(const GError* error)
{
    using sdk::WebViewError;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        || g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return std::nullopt;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT))
        return WebViewError::UnsupportedUrl;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return WebViewError::TimedOut;
    if (error->domain == G_RESOLVER_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND))
        return WebViewError::CannotConnect;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)
        || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT))
        return WebViewError::ConnectionLost;
    return WebViewError::Unknown;
}

const char* terminationText(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "the app ended it";
    }
    return "for a reason WebKit does not name";
}

GdkRGBA rgba(const engine::Color& color)
{
    return GdkRGBA{color.r, color.g, color.b, color.a};
}

} // namespace

WebKitWebContext* webContextFor(const DesktopWebViewSettings& settings)
{
    return contextFor(extensionDirOf(settings), settings.dataDir);
}

DesktopWebView::DesktopWebView(WebViewLayer& layer, DesktopWebViewSettings settings)
    : m_layer(layer)
    , m_settings(std::move(settings))
{
    WebKitWebContext* context = webContextFor(m_settings);
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", allowAutoPlay() ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY, nullptr);
    m_content = webkit_user_content_manager_new();
    WebKitSettings* webSettings = webkit_settings_new_with_settings(
        "enable-developer-extras", gboolean(m_settings.dev), "media-playback-allows-inline",
        gboolean(allowInlinePlay()), "media-playback-requires-user-gesture", gboolean(!allowAutoPlay()),
        // A window.open to the bridge is a message like a navigation; other new windows get
        // none (see onCreate), so letting scripts ask costs nothing.
        "javascript-can-open-windows-automatically", TRUE, nullptr);
    WebKitWebView* related = m_settings.prewarm ? m_settings.prewarm->relatedView() : nullptr;
    // A related view is of its related view's context; a view may name only one of the two.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
                                          related ? gpointer(related) : gpointer(context), "settings", webSettings,
                                          "user-content-manager", m_content, "website-policies", policies, nullptr));
    if (related)
        m_settings.prewarm->adopted(m_view);
    g_object_unref(webSettings);
    g_object_unref(policies);
    g_object_ref_sink(m_view);

    auto connect = [this](const char* signal, GCallback callback) {
        m_handlers.push_back(g_signal_connect(m_view, signal, callback, this));
    };
    connect("decide-policy", G_CALLBACK(onDecidePolicy));
    connect("create", G_CALLBACK(onCreate));
    connect("load-changed", G_CALLBACK(onLoadChanged));
    connect("load-failed", G_CALLBACK(onLoadFailed));
    connect("notify::uri", G_CALLBACK(onUriChanged));
    connect("user-message-received", G_CALLBACK(onUserMessage));
    connect("web-process-terminated", G_CALLBACK(onProcessTerminated));

    setBackgroundColorImpl(backgroundColor());
    gtk_widget_set_no_show_all(GTK_WIDGET(m_view), TRUE);
    m_layer.addView(GTK_WIDGET(m_view));
}

DesktopWebView::~DesktopWebView()
{
    destroy();
}

void DesktopWebView::navigateFromPage(const std::string& url)
{
    if (isDestroyed())
        return;
    // Through the page library's outbox when the page has it, so the address keeps its place
    // among the page's own commands; otherwise as a plain navigation of the page.
    std::string address = nlohmann::json(url).dump();
    std::string script = "(function (a) { if (window.Vantrel && typeof Vantrel.sendAddress === 'function') "
                         "Vantrel.sendAddress(a); else location.href = a; })(" + address + ");";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void DesktopWebView::terminateWebProcess()
{
    if (!isDestroyed())
        webkit_web_view_terminate_web_process(m_view);
}

bool DesktopWebView::goBack()
{
    if (isDestroyed() || !backButtonEnabled() || !webkit_web_view_can_go_back(m_view))
        return false;
    webkit_web_view_go_back(m_view);
    return true;
}

void DesktopWebView::loadImpl(const std::string& url)
{
    m_lastRequested = url;
    m_loadAsked = true;
    startLoad(url);
}

void DesktopWebView::startLoad(const std::string& url)
{
    if (!blockedPort(url)) {
        webkit_web_view_load_uri(m_view, url.c_str());
        return;
    }
    // Fails as WebKit would if it said so: after this call, as a load's failure comes.
    if (!m_blockedSource)
        m_blockedSource = g_idle_add(onBlockedLoad, this);
}

gboolean DesktopWebView::onBlockedLoad(gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    self->m_blockedSource = 0;
    self->m_loadAsked = false;
    self->m_loadFailed = true;
    self->setMainFrameUrl("");
    self->m_frames.clear();
    self->m_mainFrame = 0;
    const std::string& url = self->m_lastRequested;
    const std::string message = "Not allowed to use restricted network port";
    if (self->m_settings.log.loadFailed)
        self->m_settings.log.loadFailed(url, 0, message);
    self->notifyLoadingError(int(sdk::WebViewError::UnsupportedUrl), message, {url});
    return G_SOURCE_REMOVE;
}

void DesktopWebView::reloadImpl()
{
    // After a failed load the view shows no page of ours to reload: ask for the last one again.
    m_loadAsked = true;
    if (url().empty() && !m_lastRequested.empty())
        startLoad(m_lastRequested);
    else
        webkit_web_view_reload(m_view);
}

void DesktopWebView::cleanCacheImpl()
{
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(m_view));
    auto types = WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE);
    webkit_website_data_manager_clear(data, types, 0, nullptr, nullptr, nullptr);
}

void DesktopWebView::evaluateJavaScriptImpl(std::string script)
{
    // Calls reach the page's process in the order made, and run there in that order.
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void DesktopWebView::showImpl(sdk::Fade fade, sdk::Edge, double duration, std::function<void()> done)
{
    cancelTransition();
    m_done = std::move(done);
    auto* widget = GTK_WIDGET(m_view);
    if (fade == sdk::Fade::Yes && duration > 0) {
        gtk_widget_set_opacity(widget, 0);
        m_fadeStart = double(g_get_monotonic_time()) / G_USEC_PER_SEC;
        m_fadeDuration = duration;
        m_fadeSource = g_timeout_add(kFadeStepMs, onFadeStep, this);
    } else {
        gtk_widget_set_opacity(widget, 1);
    }
    // The slide from an edge is drawn as the fade is: in place.
    m_doneSource = g_timeout_add(guint(std::ceil(duration * 1000)), onShowDone, this);
}

gboolean DesktopWebView::onFadeStep(gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    double t = double(g_get_monotonic_time()) / G_USEC_PER_SEC - self->m_fadeStart;
    double opacity = std::clamp(t / self->m_fadeDuration, 0.0, 1.0);
    gtk_widget_set_opacity(GTK_WIDGET(self->m_view), opacity);
    if (opacity < 1)
        return G_SOURCE_CONTINUE;
    self->m_fadeSource = 0;
    return G_SOURCE_REMOVE;
}

gboolean DesktopWebView::onShowDone(gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    self->m_doneSource = 0;
    if (self->m_fadeSource) {
        g_source_remove(self->m_fadeSource);
        self->m_fadeSource = 0;
    }
    gtk_widget_set_opacity(GTK_WIDGET(self->m_view), 1);
    auto done = std::exchange(self->m_done, {});
    if (done)
        done();
    return G_SOURCE_REMOVE;
}

void DesktopWebView::cancelTransition()
{
    if (m_fadeSource)
        g_source_remove(std::exchange(m_fadeSource, 0));
    if (m_doneSource)
        g_source_remove(std::exchange(m_doneSource, 0));
    m_done = {};
}

void DesktopWebView::destroyImpl()
{
    if (m_settings.inspector)
        m_settings.inspector->viewGoing(m_view);
    cancelTransition();
    if (m_blockedSource)
        g_source_remove(std::exchange(m_blockedSource, 0));
    for (gulong id : m_handlers)
        g_signal_handler_disconnect(m_view, id);
    m_handlers.clear();
    webkit_web_view_stop_loading(m_view);
    m_layer.removeView(GTK_WIDGET(m_view));
    // The page's process goes with the last reference.
    g_clear_object(&m_view);
    g_clear_object(&m_content);
    m_view = nullptr;
}

void DesktopWebView::applyFrameImpl(const engine::Rect& frame)
{
    m_layer.placeView(GTK_WIDGET(m_view), frame);
}

void DesktopWebView::setBackgroundColorImpl(const engine::Color& color)
{
    GdkRGBA c = rgba(color);
    webkit_web_view_set_background_color(m_view, &c);
}

void DesktopWebView::setUserAgentImpl(const std::string& userAgent)
{
    // "" gives WebKit's own again.
    webkit_settings_set_user_agent(webkit_web_view_get_settings(m_view), userAgent.empty() ? nullptr : userAgent.c_str());
}

void DesktopWebView::setScrollBarsImpl(bool vertical, bool horizontal)
{
    webkit_user_content_manager_remove_all_style_sheets(m_content);
    if (vertical && horizontal)
        return;
    // A scroll bar of no thickness: the page still scrolls, by touch, wheel and keys.
    std::string css = "::-webkit-scrollbar {";
    if (!vertical)
        css += " width: 0 !important;";
    if (!horizontal)
        css += " height: 0 !important;";
    css += " }";
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(m_content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

void DesktopWebView::displayChangedImpl(bool displayed)
{
    if (displayed)
        gtk_widget_show(GTK_WIDGET(m_view));
    else
        gtk_widget_hide(GTK_WIDGET(m_view));
}

// ---- the page's side ----

gboolean DesktopWebView::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(
        webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation)));
    std::string address = uri ? uri : "";
    // The bridge's navigations are answered at once, and the page is told so before the
    // message is handled: the page library sends its next navigation only then (see the
    // extension), and the two processes go on side by side.
    bool bridge = self->hasUrlScheme(sdk::urlScheme(address));
    if (bridge)
        webkit_policy_decision_ignore(decision);
    else
        webkit_policy_decision_use(decision);
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new("vantrel.decided", g_variant_new("(s)", address.c_str())), nullptr, nullptr,
        nullptr);
    // A message's handler may destroy this object: nothing of it is touched after.
    if (bridge)
        self->decideNavigation(navigation);
    return TRUE;
}

// window.open asks for a new view here, not through decide-policy. The shell opens no
// windows of pages; one to the bridge is a message.
GtkWidget* DesktopWebView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    static_cast<DesktopWebView*>(data)->decideNavigation(action);
    return nullptr;
}

bool DesktopWebView::decideNavigation(WebKitNavigationPolicyDecision* decision)
{
    return decideNavigation(webkit_navigation_policy_decision_get_navigation_action(decision));
}

bool DesktopWebView::decideNavigation(WebKitNavigationAction* action)
{
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";
    if (webkit_navigation_action_is_redirect(action)) {
        bool stopped = interceptRedirect(url);
        m_redirectStopped = m_redirectStopped || stopped;
        return stopped;
    }
    return interceptNavigation(url, navigationSender());
}

// The navigation action does not say which frame navigates. So a navigation counts only
// when every frame of the page could have sent it: the first frame found on an untrusted
// origin stands for the sender, else the main frame. A page that embeds another origin
// therefore speaks through the script message handler, which knows its frame.
std::string DesktopWebView::navigationSender() const
{
    auto main = m_frames.find(m_mainFrame);
    if (main == m_frames.end())
        return "";
    for (const auto& [id, address] : m_frames) {
        if (!trusted(address))
            return address;
    }
    return main->second;
}

void DesktopWebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        self->m_loadFailed = false;
        self->m_redirectStopped = false;
        self->m_requestedLoad = std::exchange(self->m_loadAsked, false);
        if (self->m_settings.log.loading)
            self->m_settings.log.loading(uri ? uri : "");
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED:
        // The frames of the page before are gone; the extension reports this page's after this.
        self->m_frames.clear();
        self->m_mainFrame = 0;
        self->m_requestedLoad = false;
        self->setMainFrameUrl(uri ? uri : "");
        break;
    case WEBKIT_LOAD_FINISHED: {
        if (self->m_loadFailed)
            break;
        self->setMainFrameUrl(uri ? uri : "");
        int status = 0;
        if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
            if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
                status = int(webkit_uri_response_get_status_code(response));
        }
        if (status >= 400 && self->m_settings.log.loadFailed)
            self->m_settings.log.loadFailed(uri ? uri : "", status, "");
        if (self->m_settings.inspector)
            self->m_settings.inspector->pageLoaded(view);
        self->notifyPageFinished(status, uri ? uri : "");
        break;
    }
    }
}

gboolean DesktopWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, const char* failingUri, GError* error,
                                      gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    auto code = errorCode(error);
    // A load the app asked for that a server sent to the bridge brought no page: the app
    // hears of it. The page's own navigation stopped that way just leaves the page as it is.
    bool requested = std::exchange(self->m_requestedLoad, false);
    // Whatever the error, the load ended here: no page finished follows.
    self->m_loadFailed = true;
    if (!code && requested && self->m_redirectStopped
        && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        code = sdk::WebViewError::UnsupportedUrl;
        failingUri = self->m_lastRequested.c_str(); // not the bridge address it was sent to
    }
    if (!code)
        return FALSE;
    // A failure before the commit leaves no page of ours; after it the page is gone as well.
    (void)event;
    self->setMainFrameUrl("");
    self->m_frames.clear();
    self->m_mainFrame = 0;
    if (self->m_settings.log.loadFailed)
        self->m_settings.log.loadFailed(failingUri ? failingUri : "", 0, error->message);
    self->notifyLoadingError(int(*code), error->message, {failingUri ? failingUri : ""});
    // No error page: the app shows its own.
    return TRUE;
}

void DesktopWebView::onUriChanged(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    // During a load the address is the one asked for, not yet the page shown; that is taken
    // at the commit. Outside one, the page moved itself (history, fragment).
    if (webkit_web_view_is_loading(self->m_view))
        return;
    const char* uri = webkit_web_view_get_uri(self->m_view);
    self->setMainFrameUrl(uri ? uri : "");
}

gboolean DesktopWebView::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    std::string name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (name == "vantrel.frame" && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(tsb)"))) {
        guint64 id = 0;
        const char* uri = nullptr;
        gboolean main = FALSE;
        g_variant_get(params, "(t&sb)", &id, &uri, &main);
        self->m_frames[id] = uri;
        if (main)
            self->m_mainFrame = id;
        return TRUE;
    }
    if (name == "vantrel.frame-gone" && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) {
        guint64 id = 0;
        g_variant_get(params, "(t)", &id);
        self->m_frames.erase(id);
        return TRUE;
    }
    if (name == "vantrel.post" && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
        const char* body = nullptr;
        const char* sender = nullptr;
        g_variant_get(params, "(&s&s)", &body, &sender);
        self->receiveScriptMessage(body, sender);
        return TRUE;
    }
    if (name == "vantrel.console" && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(sssu)"))) {
        const char* level = nullptr;
        const char* text = nullptr;
        const char* source = nullptr;
        guint32 line = 0;
        g_variant_get(params, "(&s&s&su)", &level, &text, &source, &line);
        if (self->m_settings.log.console)
            self->m_settings.log.console(level, text, source, line);
        return TRUE;
    }
    return FALSE;
}

void DesktopWebView::onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* self = static_cast<DesktopWebView*>(data);
    if (self->m_settings.log.processEnded)
        self->m_settings.log.processEnded(self->url(), terminationText(reason));
    self->m_frames.clear();
    self->m_mainFrame = 0;
    // The app may destroy this view in its handler (a page that keeps ending gives up), and
    // WebKit still uses the view after this signal: the last reference goes in a later turn.
    // Nothing of this object is touched after.
    g_object_ref(view);
    g_idle_add(
        [](gpointer v) {
            g_object_unref(v);
            return gboolean(G_SOURCE_REMOVE);
        },
        view);
    self->notifyProcessEnded();
}

} // namespace desktop
