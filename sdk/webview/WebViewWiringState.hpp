#pragma once

#include "sdk/webview/Origin.hpp"
#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The state of the process's web views, shared by the view base and the wiring functions.
// Hosts and the app use WebViewWiring.hpp, never this.
namespace sdk::detail {

// What the handlers of the message being delivered said of it (takeMessage, ignoreMessage).
struct Delivery {
    bool taken = false;
    std::string why;
    std::string fallback;
    // The reason it had no effect; "" when it had one.
    const std::string& outcome() const { return !why.empty() || taken ? why : fallback; }
};

// Reset for a new process (resetWebViewSettings).
struct Settings {
    bool allowAutoPlay = false;
    bool allowInlinePlay = false;
    bool contentDebugging = false;
    WebViewLogLevel logLevel = WebViewLogLevel::Critical;
    int nextId = 1;
};

// Installed by hosts and the app; kept across a reset.
struct Wiring {
    WebViewFactory factory;
    std::function<BaseUrlViews()> trustedOriginViews;
    std::function<std::vector<std::string>()> trustedOrigins;
    std::function<void(const std::string&)> onNonFatal;
    WebViewObserver observer;
    MessageIgnoredLog ignoredLog;
    // The provider's last answer and its origins: parsed again only when the answer changes.
    // Each setter empties them.
    std::vector<std::string> lastBaseUrls;
    std::vector<Origin> lastOrigins;
    // Changes whenever lastOrigins may have (never 0), so a view can keep its page's answer.
    std::uint64_t originsRevision = 1;
    // The message being delivered, if any (the innermost, should a handler deliver another).
    Delivery* delivery = nullptr;
};

// Inline: every message and script call asks for the wiring several times.
inline Settings& settings()
{
    static Settings s;
    return s;
}
inline Wiring& wiring()
{
    static Wiring w;
    return w;
}
// The live views, in creation order.
inline std::vector<WebView*>& live()
{
    static std::vector<WebView*> views;
    return views;
}
inline const WebViewObserver& observer()
{
    return wiring().observer;
}
// Brings the trusted origins up to date with the provider; their revision, or 0 when nothing
// is trusted now (no provider, or it could not answer).
std::uint64_t refreshTrustedOrigins();
// Against the origins as last brought up to date.
bool isTrustedNow(const Origin& origin);
// To the observer and the log of ignored messages.
void reportIgnored(int id, std::string_view scheme, std::string_view path, const std::string& why);
void reportOp(int id, const char* op, const nlohmann::json& fields = nlohmann::json::object());

} // namespace sdk::detail
