#include "hosts/common/HostCore.hpp"

#include "gamehost/GameHost.hpp"
#include "sdk/store/StoreSigningKey.hpp"
#include "sdk/webview/ScriptedWebView.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace host {

double realNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

PageDriver PageDriver::scripted()
{
    PageDriver driver;
    driver.navigate = [](sdk::WebView& view, const std::string& url) {
        auto* scripted = dynamic_cast<sdk::ScriptedWebView*>(&view);
        if (scripted)
            scripted->navigate(url);
        return scripted != nullptr;
    };
    driver.moveMainFrame = [](sdk::WebView& view, const std::string& url) {
        auto* scripted = dynamic_cast<sdk::ScriptedWebView*>(&view);
        if (scripted)
            scripted->moveMainFrame(url);
        return scripted != nullptr;
    };
    return driver;
}

HostCore::HostCore(HostOptions options, const engine::Clock& clock, HostParts parts)
    : m_options(std::move(options))
    , m_clock(clock)
    , m_parts(std::move(parts))
{
    if (m_options.dataDir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-data-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary data folder");
        m_tempDir = pattern;
        m_options.dataDir = m_tempDir;
    }
    if (m_options.gameHost.empty()) {
        gamehost::GameHostOptions hostOptions;
        hostOptions.staticJsonFile = m_options.staticJson;
        hostOptions.pagesDir = m_options.pagesDir;
        // The game server keeps its players in the data folder, so they outlive the app and the
        // host; it checks receipts with the key the sandbox store of this folder signs with.
        hostOptions.dataDir = m_options.dataDir / "gamehost";
        sdk::StoreSigningKey key = sdk::storeSigningKey(m_options.dataDir / "store");
        hostOptions.receiptKey = key.publicKey;
        // The store then finds the fresh key; the first process reports the damaged one.
        if (key.setAside)
            m_setAside.push_back(*key.setAside);
        // Likewise the advert sandbox's, which signs its reward callbacks.
        sdk::StoreSigningKey adsKey = sdk::storeSigningKey(m_options.dataDir / "ads");
        hostOptions.adRewardKey = adsKey.publicKey;
        if (adsKey.setAside)
            m_setAside.push_back(*adsKey.setAside);
        m_host = std::make_unique<gamehost::GameHost>(hostOptions);
        m_host->start();
        m_gameHostUrl = m_host->baseUrl();
    } else {
        m_gameHostUrl = m_options.gameHost;
    }
}

HostCore::~HostCore()
{
    endProcess();
    if (m_host)
        m_host->stop();
    if (!m_tempDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_tempDir, ec);
    }
}

engine::Runtime* HostCore::runtime()
{
    return m_process ? &m_process->runtime() : nullptr;
}

void HostCore::startProcess()
{
    endProcess();
    vantrel::AppProcessOptions o;
    o.dataDir = m_options.dataDir;
    o.gameHost = m_gameHostUrl;
    o.openUrl = m_options.openUrl;
    o.manual = m_options.manual;
    o.adCallback = m_options.adCallback;
    o.device = m_options.device;
    o.webViewFactory = m_parts.webViews;
    o.components = m_parts.components;
    o.setAside = std::move(m_setAside);
    m_setAside.clear();
    m_ended = false;
    m_process = std::make_unique<vantrel::AppProcess>(m_clock, o);
    // The Facebook login that the options give is the device's at the first start; a restart
    // finds the one the data folder kept, as a relaunch on the phone would.
    m_options.device.facebookLoggedIn.reset();
    engine::Runtime& rt = m_process->runtime();
    rt.app().onQuit = [this] {
        if (!m_ended && onQuit)
            onQuit();
        m_ended = true;
    };
    rt.app().onOpenURL = [this](const std::string& url) {
        if (onOpenUrl)
            onOpenUrl(url);
    };
    if (onProcessMade)
        onProcessMade(*m_process);
    m_process->start();
}

void HostCore::endProcess()
{
    if (!m_process)
        return;
    m_process.reset();
    if (onProcessEnded)
        onProcessEnded();
}

void HostCore::step()
{
    if (running())
        m_process->runtime().frame();
}

} // namespace host
