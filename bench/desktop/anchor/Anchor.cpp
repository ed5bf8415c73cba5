// The least a shell can be, for the desktop bench to measure the app against: a GTK 3 window
// with one WebKitGTK web view and one script message handler, loading the game page from the
// same embedded game host as the app's, and nothing else. It writes "asked" on standard output
// as it asks for the page and "finished <url>" once the page has loaded, and ends at the end of
// standard input or on SIGTERM.
//
//   vantrel-anchor [--page PATH]   PATH: the game page's path and query (default "/")
//   vantrel-anchor --url URL       that page, of a host already running, instead
#include "gamehost/GameHost.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

gboolean quit(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    std::string page = "/";
    std::string url;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
            page = argv[++i];
        else if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            url = argv[++i];
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vantrel-anchor: no display\n");
        return 1;
    }
    gamehost::GameHost host;
    if (url.empty()) {
        host.start();
        url = host.baseUrl() + page;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 450, 800); // the app's window
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    // The one handler: it answers each message with a script call, as a shell answers a page.
    g_signal_connect(content, "script-message-received::anchor",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
                         webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.anchorReply&&anchorReply()", -1,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
                     }),
                     view);
    webkit_user_content_manager_register_script_message_handler(content, "anchor");
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED)
                             return;
                         std::printf("finished %s\n", webkit_web_view_get_uri(v));
                         std::fflush(stdout);
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    std::printf("asked\n");
    std::fflush(stdout);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());

    g_unix_signal_add(SIGTERM, quit, nullptr);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), +[](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
        char buffer[256];
        gsize read = 0;
        GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, nullptr);
    g_io_channel_set_encoding(in, nullptr, nullptr);
    gtk_main();
    g_io_channel_unref(in);
    host.stop();
    return 0;
}
