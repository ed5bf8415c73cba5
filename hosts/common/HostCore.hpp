#pragma once

#include "app/AppProcess.hpp"
#include "engine/Clock.hpp"
#include "hosts/common/HostOptions.hpp"
#include "hosts/common/Sandboxes.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gamehost {
class GameHost;
}

namespace host {

// Seconds of the steady real clock, for the waits of hosts (not the app's time).
double realNow();

// How the control protocol's "page" and "navigate" reach a page of the host's own views.
// Each returns false when the view is not one of them.
struct PageDriver {
    // The page navigates to url by its own doing.
    std::function<bool(sdk::WebView& view, const std::string& url)> navigate;
    // The main frame moves to url with no load event.
    std::function<bool(sdk::WebView& view, const std::string& url)> moveMainFrame;

    // The headless scripted view's.
    static PageDriver scripted();
};

// The control protocol's "screenshot": the window as the player sees it saved as a PNG file
// at path, once it shows what the app is now. done hears why it was not saved, or nothing
// once it is, from the host's main loop after this has returned.
using PictureDone = std::function<void(std::optional<std::string> failed)>;
using WindowPicture = std::function<void(const std::string& path, PictureDone done)>;

// What a host gives of its own: its web views, where it has them its own outside components
// (dialogs of a desktop, say) instead of the sandboxes, and where it draws a window, its
// picture (none: "screenshot" is an error).
struct HostParts {
    sdk::WebViewFactory webViews;
    PageDriver pages = PageDriver::scripted();
    vantrel::ComponentFactory components = sandboxComponents();
    WindowPicture screenshot;
};

// What every host does around the app: the data folder, the embedded game host when the
// options name none (its game server in "<data folder>/gamehost", checking receipts with the
// store signing key of "<data folder>/store"; a damaged key set aside there is reported by the
// first process), the process of the app with the device facts, its frames and its end.
// The host keeps the clock and says when a frame is due. A data file that is there but cannot
// be read stops the host or the process with an error naming it.
class HostCore {
public:
    HostCore(HostOptions options, const engine::Clock& clock, HostParts parts);
    ~HostCore();
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    // A new process of the app on the data folder; the one before, if any, is killed first.
    void startProcess();
    // The process is killed: no hook of the app runs; the data folder is what survives.
    void endProcess();
    // One frame of the app at the clock's time; nothing once the app quit or without a process.
    void step();

    // A process runs and has not quit.
    bool running() const { return m_process && !m_ended; }
    bool ended() const { return m_ended; }
    vantrel::AppProcess* process() { return m_process.get(); }
    engine::Runtime* runtime();
    const HostOptions& options() const { return m_options; }
    const HostParts& parts() const { return m_parts; }
    const std::string& gameHostUrl() const { return m_gameHostUrl; }
    gamehost::GameHost* embeddedHost() { return m_host.get(); }

    // The host hears of each process once it is made and before its first scene loads (to
    // subscribe to it), of the app quitting (once per process), of the process being gone
    // (once per process: killed, replaced by the next or ended with this core; what it left
    // open for the player can close) and of an address it opens.
    std::function<void(vantrel::AppProcess&)> onProcessMade;
    std::function<void()> onQuit;
    std::function<void()> onProcessEnded;
    std::function<void(const std::string& url)> onOpenUrl;

private:
    HostOptions m_options;
    const engine::Clock& m_clock;
    HostParts m_parts;
    std::filesystem::path m_tempDir;
    // Damaged files the host set aside, for the next process to report.
    std::vector<engine::SetAsideFile> m_setAside;
    std::unique_ptr<gamehost::GameHost> m_host;
    std::string m_gameHostUrl;
    std::unique_ptr<vantrel::AppProcess> m_process;
    bool m_ended = false;
};

} // namespace host
