#pragma once

#include "engine/Signal.hpp"

#include <functional>
#include <string>

namespace engine {

// The application as the platform sees it. Hosts wire the actions; the app only asks.
class Application {
public:
    // Ends the app after the current frame. The host's handler does the ending.
    void quit();
    bool quitRequested() const { return m_quitRequested; }
    std::function<void()> onQuit;

    // Opens an address with the system (browser, store, settings). Never through a shell.
    void openURL(const std::string& url);
    std::function<void(const std::string&)> onOpenURL;

    bool runInBackground = false;
    // -1 leaves the platform's default.
    int targetFrameRate = -1;

    // The address the app was opened with, "" when none.
    std::string absoluteURL;
    // Raised when the app is opened with an address while it runs.
    Signal<const std::string&> deepLinkActivated;
    // Host side: the app was opened with url while running.
    void activateDeepLink(const std::string& url);

private:
    bool m_quitRequested = false;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
};

struct Screen {
    static constexpr int kNeverSleep = -1;
    static constexpr int kSystemSetting = -2;

    int width = 1080;
    int height = 1920;
    Rect safeArea{0, 0, 1080, 1920};
    int sleepTimeout = kSystemSetting;

    void setSize(int w, int h)
    {
        width = w;
        height = h;
        safeArea = Rect{0, 0, float(w), float(h)};
    }
};

struct Device {
    std::string model = "Desktop";
    std::string uniqueIdentifier;
};

enum class Key { Escape };

// Key releases that the host reports between frames; they are seen for one frame.
class Input {
public:
    void releaseKey(Key key) { m_released |= bit(key); }
    bool getKeyUp(Key key) const { return (m_released & bit(key)) != 0; }
    void endFrame() { m_released = 0; }
    // A key was released since the last frame.
    bool pending() const { return m_released != 0; }

private:
    static unsigned bit(Key key) { return 1u << unsigned(key); }
    unsigned m_released = 0;
};

} // namespace engine
