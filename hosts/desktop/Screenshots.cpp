/*
 * Maps each frame to at most one named moment, times it from when it was first seen, and saves it
 * once as a PNG. frameShown decides, save prepares the folder and reports the outcome, and
 * saveWindowPicture reads the pixels, a step ScreenshotCommand uses too. m_seen and m_saved carry
 * the state between frames, and waiting() compares their sizes.
 */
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
    // A page shown during the splash still counts as the splash; over other scenes but the game it
    // is the login.
    if (pageShown && scene != "SplashScene")
        moment = scene == "InGameScene" ? "game" : "login";
    else if (scene == "SplashScene")
        moment = "splash";
    if (moment.empty() || m_saved.contains(moment))
        return;
    double now = host::realNow();
    auto [seen, first] = m_seen.try_emplace(moment, now);
    // try_emplace keeps the earliest time: a login first seen at 10.0 is saved by a frame at 10.9,
    // not by one at 10.5.
    if (now - seen->second >= (moment == "splash" ? kSplashSettleSeconds : kSettleSeconds)) {
        // Marked before the attempt, so a failed save is not repeated on every later frame.
        m_saved.insert(moment);
        save(window, moment);
    }
}

std::optional<std::string> saveWindowPicture(GtkWidget* window, const std::filesystem::path& file)
{
    GdkWindow* surface = window ? gtk_widget_get_window(window) : nullptr;
    if (!surface)
        return "the window is not shown";
    // In the same folder as the target, so the rename replaces it in one step.
    std::filesystem::path part = file.string() + ".part";
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    GError* error = nullptr;
    bool saved = pixels && gdk_pixbuf_save(pixels, part.c_str(), "png", &error, nullptr);
    if (pixels)
        g_object_unref(pixels);
    std::error_code ec;
    if (saved)
        std::filesystem::rename(part, file, ec);
    if (saved && !ec)
        return std::nullopt;
    std::string why = error ? error->message : ec ? ec.message() : "the window could not be read";
    if (error)
        g_error_free(error);
    std::filesystem::remove(part, ec);
    return "the screenshot " + file.string() + " could not be saved: " + why;
}

void Screenshots::save(GtkWidget* window, const std::string& moment)
{
    std::error_code ec;
    // An error here is not reported by itself: the write below then fails and gives the reason.
    std::filesystem::create_directories(m_folder, ec);
    std::filesystem::path file = m_folder / (moment + ".png");
    if (std::optional<std::string> failed = saveWindowPicture(window, file))
        std::cerr << "vantrel: " << *failed << "\n";
    else
        std::cerr << "vantrel: saved " << file.string() << "\n";
}

} // namespace desktop
