// The web process side of the desktop web view. The UI process is not told which frame a
// navigation or a script message handler's text comes from; this extension knows every frame
// and tells it, with the frame's own address as WebKit has it, never one the page claims.
//
// Messages to the view:
//   "vantrel.frame"      (t id, s uri, b main)  a frame shows a new document ("" for no origin)
//   "vantrel.frame-gone" (t id)                 the frame is no more
//   "vantrel.post"       (s body, s uri)        window.webkit.messageHandlers.vantrel.postMessage(body)
//   "vantrel.console"    (s level, s text, s source, u line)  a console message or uncaught error
// Messages from the view:
//   "vantrel.decided"    (s uri)                the view has answered a navigation to uri
//
// A message carries the address of the document whose script sent it, fixed when that
// document's handler was made: a frame's later documents never lend it theirs.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace {

void sendToView(WebKitWebPage* page, const char* name, GVariant* params)
{
    // A floating message is taken by the call.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr, nullptr);
}

constexpr const char* kWaitersKey = "vantrel-waiters";
constexpr const char* kHoldersKey = "vantrel-holders";
// A page library that stops waiting never reads its answer; the oldest goes first.
constexpr std::size_t kMaxWaiters = 64;

// What a document's handler functions hold: weak, so they keep neither frame nor page alive.
struct Sender {
    GWeakRef frame;
    GWeakRef page;
    std::string address; // the document's, when its handler was made
};

bool isHttp(std::string_view uri)
{
    return uri.starts_with("http://") || uri.starts_with("https://");
}

// What stands for the frame's origin: its address, or for a document with none of its own
// (about:blank, srcdoc) the origin it took from its creator, read while its global object is
// still fresh, before any page script could change what it says. "" for an opaque origin.
std::string frameAddress(WebKitFrame* frame, JSCContext* context)
{
    const char* uri = webkit_frame_get_uri(frame);
    if (uri && isHttp(uri))
        return uri;
    JSCValue* origin = jsc_context_evaluate(context, "self.origin", -1);
    std::string address;
    if (jsc_value_is_string(origin)) {
        char* text = jsc_value_to_string(origin);
        if (isHttp(text))
            address = std::string(text) + "/";
        g_free(text);
    }
    g_object_unref(origin);
    return address;
}

void freeSender(gpointer data)
{
    auto* sender = static_cast<Sender*>(data);
    g_weak_ref_clear(&sender->frame);
    g_weak_ref_clear(&sender->page);
    delete sender;
}

void post(const char* body, gpointer data)
{
    auto* sender = static_cast<Sender*>(data);
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame));
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&sender->page));
    if (frame && page) {
        sendToView(page, "vantrel.post", g_variant_new("(ss)", body ? body : "", sender->address.c_str()));
    }
    if (frame)
        g_object_unref(frame);
    if (page)
        g_object_unref(page);
}

// A page library waiting until the view has answered its navigation: WebKit keeps for good
// what it made for a navigation that the frame's next one replaced before the answer came.
struct Waiter {
    std::string uri;
    JSCValue* done;
};

using Waiters = std::deque<Waiter>;

void freeWaiters(gpointer data)
{
    auto* waiters = static_cast<Waiters*>(data);
    for (Waiter& waiter : *waiters)
        g_object_unref(waiter.done);
    delete waiters;
}

Waiters& waitersOf(WebKitWebPage* page)
{
    auto* waiters = static_cast<Waiters*>(g_object_get_data(G_OBJECT(page), kWaitersKey));
    if (!waiters) {
        waiters = new Waiters;
        g_object_set_data_full(G_OBJECT(page), kWaitersKey, waiters, freeWaiters);
    }
    return *waiters;
}

void whenDecided(const char* uri, JSCValue* done, gpointer data)
{
    auto* sender = static_cast<Sender*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&sender->page));
    if (!page)
        return;
    Waiters& waiters = waitersOf(page);
    if (waiters.size() == kMaxWaiters) {
        g_object_unref(waiters.front().done);
        waiters.pop_front();
    }
    waiters.push_back({uri ? uri : "", JSC_VALUE(g_object_ref(done))});
    g_object_unref(page);
}

gboolean userMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    GVariant* params = webkit_user_message_get_parameters(message);
    if (g_strcmp0(webkit_user_message_get_name(message), "vantrel.decided") != 0 || !params
        || !g_variant_is_of_type(params, G_VARIANT_TYPE("(s)")))
        return FALSE;
    const char* uri = nullptr;
    g_variant_get(params, "(&s)", &uri);
    Waiters& waiters = waitersOf(page);
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (it->uri != uri)
            continue;
        JSCValue* done = it->done;
        waiters.erase(it);
        // Called after it has left the list: it may well ask for the next answer.
        JSCValue* result = jsc_value_function_call(done, G_TYPE_NONE);
        g_clear_object(&result);
        jsc_context_clear_exception(jsc_value_get_context(done));
        g_object_unref(done);
        break;
    }
    return TRUE;
}

struct GoneNote {
    WebKitWebPage* page; // weak
    std::uint64_t frameId;
};

void pageGone(gpointer data, GObject*)
{
    static_cast<GoneNote*>(data)->page = nullptr;
}

void frameGone(gpointer data, GObject*)
{
    auto* note = static_cast<GoneNote*>(data);
    if (note->page) {
        sendToView(note->page, "vantrel.frame-gone", g_variant_new("(t)", guint64(note->frameId)));
        g_object_weak_unref(G_OBJECT(note->page), pageGone, note);
    }
    delete note;
}

// window.webkit.messageHandlers.vantrel, as pages of other browsers' app shells find it, and
// whenDecided(address, done) of this shell: done() once the view has answered a navigation to
// address (as the link's href spells it).
constexpr const char* kInstall = R"js((function (post, decided) {
    var webkit = window.webkit;
    if (typeof webkit !== "object" || webkit === null) {
        webkit = {};
        Object.defineProperty(window, "webkit", {value: webkit, configurable: false, writable: false});
    }
    var handlers = webkit.messageHandlers;
    if (typeof handlers !== "object" || handlers === null) {
        handlers = {};
        Object.defineProperty(webkit, "messageHandlers", {value: handlers, configurable: false, writable: false});
    }
    var handler = Object.freeze({
        postMessage: function (body) { post(String(body)); },
        whenDecided: function (address, done) {
            if (typeof done !== "function") throw new TypeError("whenDecided: done is not a function");
            decided(String(address), done);
        },
    });
    Object.defineProperty(handlers, "vantrel", {value: handler, configurable: false, writable: false});
    return [webkit, handlers];
}))js";

Sender* newSender(WebKitWebPage* page, WebKitFrame* frame, const std::string& address)
{
    auto* sender = new Sender;
    sender->address = address;
    g_weak_ref_init(&sender->frame, frame);
    g_weak_ref_init(&sender->page, page);
    return sender;
}

void installHandler(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame, const std::string& address)
{
    JSCValue* postFn = jsc_value_new_function(context, "post", G_CALLBACK(post), newSender(page, frame, address),
                                              freeSender, G_TYPE_NONE, 1, G_TYPE_STRING);
    JSCValue* decidedFn = jsc_value_new_function(context, "decided", G_CALLBACK(whenDecided),
                                                 newSender(page, frame, address), freeSender, G_TYPE_NONE, 2,
                                                 G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* install = jsc_context_evaluate(context, kInstall, -1);
    JSCValue* holders = nullptr;
    if (jsc_value_is_function(install))
        holders = jsc_value_function_call(install, JSC_TYPE_VALUE, postFn, JSC_TYPE_VALUE, decidedFn, G_TYPE_NONE);
    // Where the UI process has script message handlers of its own, window.webkit and its
    // messageHandlers are WebKit's objects, whose script wrappers the collector may drop and
    // make afresh, without our handler, once nothing refers to them. Held until the frame's
    // next document (or the frame's end), they keep it.
    g_object_set_data_full(G_OBJECT(frame), kHoldersKey, holders, holders ? g_object_unref : nullptr);
    g_clear_object(&install);
    g_clear_object(&postFn);
    g_clear_object(&decidedFn);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    std::uint64_t id = webkit_frame_get_id(frame);
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    std::string address = frameAddress(frame, context);
    sendToView(page, "vantrel.frame",
               g_variant_new("(tsb)", guint64(id), address.c_str(), gboolean(webkit_frame_is_main_frame(frame))));
    // One note of the frame's end, however many documents it shows.
    if (!g_object_get_data(G_OBJECT(frame), "vantrel-watched")) {
        g_object_set_data(G_OBJECT(frame), "vantrel-watched", GINT_TO_POINTER(1));
        auto* note = new GoneNote{page, id};
        g_object_weak_ref(G_OBJECT(page), pageGone, note);
        g_object_weak_ref(G_OBJECT(frame), frameGone, note);
    }
    installHandler(context, page, frame, address);
    g_object_unref(context);
}

const char* levelName(WebKitConsoleMessageLevel level)
{
    switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
        return "info";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
        return "warning";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
        return "error";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
        return "debug";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG:
        break;
    }
    return "log";
}

// WebKit's own report, uncaught errors included: the page's scripts can neither hide nor
// shape it.
void consoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer)
{
    const char* text = webkit_console_message_get_text(message);
    const char* source = webkit_console_message_get_source_id(message);
    sendToView(page, "vantrel.console",
               g_variant_new("(sssu)", levelName(webkit_console_message_get_level(message)), text ? text : "",
                             source ? source : "", guint32(webkit_console_message_get_line(message))));
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "console-message-sent", G_CALLBACK(consoleMessage), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(userMessage), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
}
