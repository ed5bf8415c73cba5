#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace desktop {

// The window's own banner for a push where the desktop has no notification service: an info
// bar over the top of the window, one at a time, whose "Open" does what the push opens.
class Banner {
public:
    explicit Banner(GtkOverlay* overlay);
    // A banner still shown goes with this; nothing of it calls back here.
    ~Banner();
    Banner(const Banner&) = delete;
    Banner& operator=(const Banner&) = delete;

    // Replaces the banner shown, if any. Nothing once the window is gone.
    void show(const std::string& title, const std::string& body, std::function<void()> open);

private:
    GtkOverlay* m_overlay;
    GtkWidget* m_bar = nullptr;
};

} // namespace desktop
