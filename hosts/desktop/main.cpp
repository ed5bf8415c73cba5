/*
 * Parses the command line and runs the desktop app as a GtkApplication whose id is derived from
 * the data folder. Options come first because the id needs that folder, and the DesktopApp is
 * built before registration, which decides whether this process is the first on the folder or a
 * remote of one already running. A remote passes on its link and ends; the first one runs the main
 * loop. Bad options or a folder that cannot be made end with 2, a failed registration with 1.
 */
#include "app/common/config/Environment.hpp"
#include "hosts/desktop/DesktopApp.hpp"
#include "hosts/desktop/DesktopOptions.hpp"

#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked for before parsing, so either flag works even beside an option the parser would
    // refuse.
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << desktop::usage();
            return 0;
        } else if (a == "--version") {
            std::cout << "vantrel " << vantrel::Environment::getVersion() << "\n";
            return 0;
        }
    desktop::Options options;
    try {
        options = desktop::parseOptions(args);
        std::filesystem::create_directories(options.dataDir);
    } catch (const std::exception& e) {
        std::cerr << "vantrel: " << e.what() << "\n";
        return 2;
    }

    // One instance per data folder: a second start hands its link to the first and ends.
    std::string id = desktop::applicationId(options.dataDir);
    GtkApplication* application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    // The block below ends the DesktopApp before the application it was given is released.
    int status = 0;
    {
        desktop::DesktopApp app(options, application);
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
            std::cerr << "vantrel: " << error->message << "\n";
            g_error_free(error);
            status = 1;
        } else if (g_application_get_is_remote(G_APPLICATION(application))) {
            if (!options.openUrl.empty())
                g_action_group_activate_action(G_ACTION_GROUP(application), "open-url",
                                               g_variant_new_string(options.openUrl.c_str()));
            // Activates the running app (its window to the front), flushes the bus and leaves
            // it: ended otherwise, GLib warns that the remote was never let go.
            g_application_run(G_APPLICATION(application), 0, nullptr);
            std::cerr << "vantrel: the app already runs on " << options.dataDir.string()
                      << (options.openUrl.empty() ? "; brought to the front\n" : "; the link went to it\n");
        } else {
            if (options.control && isatty(STDIN_FILENO))
                std::cerr << "vantrel: reading JSON commands from standard input; see hosts/sim/README.md\n";
            int rc = g_application_run(G_APPLICATION(application), 0, nullptr);
            // The app's own status wins when it is not 0; otherwise GLib's return value is the
            // exit code.
            status = app.status() ? app.status() : rc;
        }
    }
    g_object_unref(application);
    return status;
}
