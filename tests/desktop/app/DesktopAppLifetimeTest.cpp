// What the desktop app connects to objects that may outlive it (the application, its action)
// goes with it.
#include "hosts/desktop/DesktopApp.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace desktop {
namespace {

TEST(DesktopAppLifetime, NoHandlerOfItStaysOnTheApplicationOrAnActionHeldPastIt)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    auto app = std::make_unique<DesktopApp>(Options{}, application);
    GAction* openUrl = g_action_map_lookup_action(G_ACTION_MAP(application), "open-url");
    ASSERT_NE(openUrl, nullptr);
    g_object_ref(openUrl);
    const void* gone = app.get();
    app.reset();

    for (gpointer instance : {gpointer(application), gpointer(openUrl)})
        EXPECT_EQ(g_signal_handler_find(instance, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, const_cast<void*>(gone)), 0u)
            << G_OBJECT_TYPE_NAME(instance);
    // Activated after the app is gone, the action reaches nothing.
    GVariant* url = g_variant_new_string("vantrel://open");
    g_action_activate(openUrl, url);
    g_object_unref(openUrl);
    g_object_unref(application);
}

} // namespace
} // namespace desktop
