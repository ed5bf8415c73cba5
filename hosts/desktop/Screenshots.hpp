#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace desktop {

// The window as it is on the screen, the pages and what is drawn over them, saved as a PNG
// file: written aside and then named, so whoever waits for it never reads half of one. Why it
// was not saved, or nothing once it is.
std::optional<std::string> saveWindowPicture(GtkWidget* window, const std::filesystem::path& file);

// Screenshots of the window at the moments of a run worth seeing: the splash, the login page
// and the game page, each saved once as "<moment>.png" in the folder when it has been on
// screen long enough to be painted. What cannot be saved is said on standard error.
class Screenshots {
public:
    explicit Screenshots(std::filesystem::path folder);

    // After a frame: the app's scene, and whether a web view shows a page in front.
    void frameShown(GtkWidget* window, const std::string& scene, bool pageShown);
    // A moment is on screen and not saved yet: it needs the frames that find it painted.
    bool waiting() const { return m_seen.size() > m_saved.size(); }

private:
    void save(GtkWidget* window, const std::string& moment);

    std::filesystem::path m_folder;
    std::map<std::string, double> m_seen; // when each moment was first seen
    std::set<std::string> m_saved;
};

} // namespace desktop
