#include "hosts/desktop/Screenshots.hpp"

#include "app/game/splash/SplashScene.hpp"
#include "hosts/common/HostCore.hpp"

#include <iostream>

namespace desktop {

namespace {

// Long enough for a page to have been painted.
constexpr double kSettleSeconds = 0.8;
// The splash picture fades in after a first wait and stands until the wait around its fade
// ends: halfway through the time it stands, it is fully in on a slow machine too.
constexpr double kSplashSettleSeconds = vantrel::SplashScene::kFirstWait
    + (vantrel::SplashScene::kFadeSeconds + vantrel::SplashScene::kFadeWait) / 2;

} // namespace

Screenshots::Screenshots(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

void Screenshots::frameShown(GtkWidget* window, const std::string& scene, bool pageShown)
{
    std::string moment;
    if (pageShown && scene != "SplashScene")
        moment = scene == "InGameScene" ? "game" : "login";
    else if (scene == "SplashScene")
        moment = "splash";
    if (moment.empty() || m_saved.contains(moment))
        return;
    double now = host::realNow();
    auto [seen, first] = m_seen.try_emplace(moment, now);
    if (now - seen->second >= (moment == "splash" ? kSplashSettleSeconds : kSettleSeconds)) {
        m_saved.insert(moment);
        save(window, moment);
    }
}

void Screenshots::save(GtkWidget* window, const std::string& moment)
{
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface)
        return;
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    std::filesystem::path file = m_folder / (moment + ".png");
    // Written aside and then named: whoever waits for the picture never reads half of one.
    std::filesystem::path part = file.string() + ".part";
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    GError* error = nullptr;
    bool saved = pixels && gdk_pixbuf_save(pixels, part.c_str(), "png", &error, nullptr);
    if (saved)
        std::filesystem::rename(part, file, ec);
    if (!saved || ec) {
        std::filesystem::remove(part, ec);
        std::cerr << "vantrel: the screenshot " << file.string() << " could not be saved"
                  << (error ? std::string(": ") + error->message : std::string()) << "\n";
        if (error)
            g_error_free(error);
    } else {
        std::cerr << "vantrel: saved " << file.string() << "\n";
    }
    if (pixels)
        g_object_unref(pixels);
}

} // namespace desktop
