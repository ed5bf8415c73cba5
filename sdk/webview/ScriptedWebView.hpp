#pragma once

#include "engine/FrameTimer.hpp"
#include "sdk/webview/WebView.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class HttpOperation;
struct HttpResponse;
} // namespace engine

namespace sdk {

// A web view without a screen, for the simulator and tests. It loads http(s) addresses with a
// real GET and reports the status that came back, or a loading error when none did; other
// schemes fail as unsupported. Transitions end after their duration of frame time. It keeps
// a record of what reached it; the page's side (navigating, moving its main frame) is driven
// from outside. Needs a running engine::Runtime.
class ScriptedWebView final : public WebView {
public:
    struct Operation {
        std::string name;   // "load", "reload", "clean_cache", "show", "frame", ...
        std::string detail; // the address, or the values in a short text form
        bool operator==(const Operation&) const = default;
    };

    ScriptedWebView();
    ~ScriptedWebView() override;

    // The page navigates to url: a registered scheme makes a message (or is dropped, see
    // WebView); anything else loads as a page would.
    void navigate(const std::string& url);
    // The page's main frame shows another address, with no load and no event.
    void moveMainFrame(const std::string& url);

    // The page's process ends: the page is gone until the next load or reload.
    void endPageProcess();

    // Operations that reached the view, and the scripts evaluated in the page, in order.
    const std::vector<Operation>& operations() const { return m_operations; }
    const std::vector<std::string>& scripts() const { return m_scripts; }
    void clearRecords();

    bool isLoading() const { return m_load != nullptr || m_failPending; }

protected:
    void loadImpl(const std::string& url) override;
    void reloadImpl() override;
    void cleanCacheImpl() override;
    void evaluateJavaScriptImpl(std::string script) override;
    void showImpl(Fade fade, Edge edge, double duration, std::function<void()> done) override;
    void destroyImpl() override;
    void applyFrameImpl(const engine::Rect& frame) override;
    void setBackgroundColorImpl(const engine::Color& color) override;
    void setUserAgentImpl(const std::string& userAgent) override;
    void setScrollBarsImpl(bool vertical, bool horizontal) override;
    void setBackButtonEnabledImpl(bool enabled) override;
    void displayChangedImpl(bool displayed) override;

private:
    void startLoad(std::string url);
    void finishLoad(std::uint64_t serial, const std::string& url, const engine::HttpResponse& response);
    void later(double seconds, std::function<void()> fn) { m_timer.later(seconds, std::move(fn)); }
    void record(std::string name, std::string detail = {});

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::shared_ptr<engine::HttpOperation> m_load;
    std::uint64_t m_loadSerial = 0;
    bool m_failPending = false;
    std::string m_lastRequested;
    engine::FrameTimer m_timer;
    std::vector<Operation> m_operations;
    std::vector<std::string> m_scripts;
};

} // namespace sdk
