// The web process side of the desktop web view. The UI process is not told which frame a
// navigation or a script message handler's text comes from; this extension knows every frame
// and tells it, with the frame's own address as WebKit has it, never one the page claims.
//
// Messages to the view:
//   "vantrel.frame"      (t id, s uri, b main)  a frame shows a new document
//   "vantrel.frame-gone" (t id)                 the frame is no more
//   "vantrel.post"       (s body, s uri)        window.webkit.messageHandlers.vantrel.postMessage(body)
#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace {

void sendToView(WebKitWebPage* page, const char* name, GVariant* params)
{
    // A floating message is taken by the call.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr, nullptr);
}

// What a page's postMessage function holds: weak, so it keeps neither frame nor page alive.
struct Sender {
    GWeakRef frame;
    GWeakRef page;
};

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
        const char* uri = webkit_frame_get_uri(frame);
        sendToView(page, "vantrel.post", g_variant_new("(ss)", body ? body : "", uri ? uri : ""));
    }
    if (frame)
        g_object_unref(frame);
    if (page)
        g_object_unref(page);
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

// window.webkit.messageHandlers.vantrel, as pages of other browsers' app shells find it.
constexpr const char* kInstall = R"js((function (post) {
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
    var handler = Object.freeze({postMessage: function (body) { post(String(body)); }});
    Object.defineProperty(handlers, "vantrel", {value: handler, configurable: false, writable: false});
}))js";

void installHandler(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame)
{
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* sender = new Sender;
    g_weak_ref_init(&sender->frame, frame);
    g_weak_ref_init(&sender->page, page);
    JSCValue* fn = jsc_value_new_function(context, "post", G_CALLBACK(post), sender, freeSender, G_TYPE_NONE, 1,
                                          G_TYPE_STRING);
    JSCValue* install = jsc_context_evaluate(context, kInstall, -1);
    if (jsc_value_is_function(install)) {
        JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, fn, G_TYPE_NONE);
        g_clear_object(&result);
    }
    g_clear_object(&install);
    g_clear_object(&fn);
    g_object_unref(context);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    std::uint64_t id = webkit_frame_get_id(frame);
    const char* uri = webkit_frame_get_uri(frame);
    sendToView(page, "vantrel.frame",
               g_variant_new("(tsb)", guint64(id), uri ? uri : "", gboolean(webkit_frame_is_main_frame(frame))));
    // One note of the frame's end, however many documents it shows.
    if (!g_object_get_data(G_OBJECT(frame), "vantrel-watched")) {
        g_object_set_data(G_OBJECT(frame), "vantrel-watched", GINT_TO_POINTER(1));
        auto* note = new GoneNote{page, id};
        g_object_weak_ref(G_OBJECT(page), pageGone, note);
        g_object_weak_ref(G_OBJECT(frame), frameGone, note);
    }
    installHandler(world, page, frame);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*)
{
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
}
