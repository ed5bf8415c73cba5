/*
 * Plays the part of a platform web view: operations are recorded as short texts, scripts are
 * collected instead of run, and pages are fetched with a GET of which only the outcome matters.
 * Page navigations, loads and reloads meet in startLoad, which gives each load a serial number.
 * finishLoad accepts the outcome of the newest load only, sets the main frame's address and then
 * notifies the base class. Load callbacks check m_alive and the serial, so one arriving after the
 * view's end or after a newer load does nothing.
 */
#include "sdk/webview/ScriptedWebView.hpp"

#include "engine/http/Http.hpp"

#include <cstdio>
#include <utility>

namespace sdk {

namespace {

// "%g" keeps six significant digits: 300 gives "300", 0.5 gives "0.5" and 1234567 gives
// "1.23457e+06".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

bool isHttp(std::string_view url)
{
    auto origin = originOf(url);
    return origin.has_value();
}

} // namespace

ScriptedWebView::ScriptedWebView() = default;

ScriptedWebView::~ScriptedWebView()
{
    if (m_load)
        m_load->cancel();
}

void ScriptedWebView::navigate(const std::string& url)
{
    // A registered scheme ends here, whether its message was delivered or dropped. The check for a
    // destroyed view is needed as well, because startLoad makes none.
    if (interceptNavigation(url) || isDestroyed())
        return;
    startLoad(url);
}

void ScriptedWebView::moveMainFrame(const std::string& url)
{
    if (!isDestroyed())
        setMainFrameUrl(url);
}

void ScriptedWebView::endPageProcess()
{
    notifyProcessEnded();
}

void ScriptedWebView::clearRecords()
{
    m_operations.clear();
    m_scripts.clear();
}

void ScriptedWebView::loadImpl(const std::string& url)
{
    record("load", url);
    startLoad(url);
}

void ScriptedWebView::reloadImpl()
{
    // After a failed load url() is empty, so the address last asked for is tried again; after
    // moveMainFrame the address moved to is loaded.
    std::string target = url().empty() ? m_lastRequested : url();
    record("reload", target);
    if (!target.empty())
        startLoad(std::move(target));
}

void ScriptedWebView::cleanCacheImpl()
{
    // Nothing is cached: every load is a fresh request.
    record("clean_cache");
}

void ScriptedWebView::evaluateJavaScriptImpl(std::string script)
{
    m_scripts.push_back(std::move(script));
}

void ScriptedWebView::showImpl(Fade fade, Edge edge, double duration, std::function<void()> done)
{
    record("show", fadeName(fade) + " " + edgeName(edge) + " " + number(duration));
    later(duration, std::move(done));
}

void ScriptedWebView::destroyImpl()
{
    record("destroy");
    if (m_load)
        m_load->cancel();
    m_load.reset();
    m_failPending = false;
    // An outcome that still arrives now carries an outdated serial and is ignored. Cancelling the
    // timer drops waiting show completions and a pending unsupported-URL failure.
    ++m_loadSerial;
    m_timer.cancelAll();
}

void ScriptedWebView::applyFrameImpl(const engine::Rect& frame)
{
    record("frame", number(frame.x) + "," + number(frame.y) + "," + number(frame.width) + "," + number(frame.height));
}

void ScriptedWebView::setBackgroundColorImpl(const engine::Color& color)
{
    record("background_color", number(color.r) + "," + number(color.g) + "," + number(color.b) + "," + number(color.a));
}

void ScriptedWebView::setUserAgentImpl(const std::string& userAgent)
{
    record("user_agent", userAgent);
}

void ScriptedWebView::setScrollBarsImpl(bool vertical, bool horizontal)
{
    record("scroll_bars", flag(vertical) + "," + flag(horizontal));
}

void ScriptedWebView::setBackButtonEnabledImpl(bool enabled)
{
    record("back_key", flag(enabled));
}

void ScriptedWebView::displayChangedImpl(bool displayed)
{
    record("displayed", flag(displayed));
}

void ScriptedWebView::startLoad(std::string url)
{
    // A new load replaces one under way, whose outcome is then never reported.
    if (m_load)
        m_load->cancel();
    m_load.reset();
    m_failPending = false;
    std::uint64_t serial = ++m_loadSerial;
    m_lastRequested = url;
    std::weak_ptr<int> alive = m_alive;

    if (!isHttp(url)) {
        m_failPending = true;
        // The failure goes through the timer so that it is not raised inside the call that asked
        // for the load; m_failPending keeps isLoading() true until then.
        later(0, [this, alive, serial, url] {
            // alive is tested first, because m_loadSerial may be read only while the view exists.
            if (alive.expired() || serial != m_loadSerial)
                return;
            m_failPending = false;
            setMainFrameUrl("");
            notifyLoadingError(int(WebViewError::UnsupportedUrl), "unsupported URL", {url});
        });
        return;
    }
    m_load = engine::httpGet(url, [this, alive, serial, url](const engine::HttpResponse& response) {
        if (!alive.expired())
            finishLoad(serial, url, response);
    });
}

void ScriptedWebView::finishLoad(std::uint64_t serial, const std::string& url, const engine::HttpResponse& response)
{
    if (serial != m_loadSerial)
        return;
    m_load.reset();
    // A status with an error below 400 means the transfer broke after the headers.
    bool failed = response.status <= 0 || (response.status < 400 && !response.error.empty());
    if (!failed) {
        // After a redirect the page is where it ended up: that origin decides what it may do.
        setMainFrameUrl(response.finalUrl.empty() ? url : response.finalUrl);
        // The address is set before this call because a pageFinished handler may evaluate scripts,
        // which are checked against the origin now in the main frame. The handler gets the address
        // asked for, not the one after redirects.
        notifyPageFinished(int(response.status), url);
        return;
    }
    // Status 200 with an error text gives ConnectionLost and status 0 gives CannotConnect; a text
    // that speaks of a time-out overrides both.
    WebViewError code = response.status > 0 ? WebViewError::ConnectionLost : WebViewError::CannotConnect;
    if (response.error.find("timed out") != std::string::npos || response.error.find("Timeout") != std::string::npos)
        code = WebViewError::TimedOut;
    // No page of any origin is left in the main frame.
    setMainFrameUrl("");
    notifyLoadingError(int(code), response.error.empty() ? "no response" : response.error, {url});
}

void ScriptedWebView::record(std::string name, std::string detail)
{
    m_operations.push_back({std::move(name), std::move(detail)});
}

} // namespace sdk
