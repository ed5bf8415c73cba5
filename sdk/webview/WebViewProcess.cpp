/*
 * Keeps the hooks installed for web views in one shared wiring record and acts on them. Setters
 * swap a hook; createWebView runs the factory, which has to be installed first, and reports the
 * new view. isTrustedOrigin asks the provider at every call and compares its answer with the
 * previous one to decide whether to parse again. resetWebViewProcess replaces the settings and
 * does not touch the wiring record.
 */
#include "sdk/webview/WebViewProcess.hpp"

#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewProcessState.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sdk {

using detail::live;
using detail::reportOp;
using detail::settings;
using detail::Settings;
using detail::wiring;
using detail::Wiring;

void setWebViewFactory(WebViewFactory factory)
{
    wiring().factory = std::move(factory);
}

std::unique_ptr<WebView> createWebView()
{
    if (!wiring().factory)
        throw std::logic_error("no web view factory installed");
    std::unique_ptr<WebView> view = wiring().factory();
    if (!view)
        throw std::logic_error("the web view factory made no view");
    // Reported here rather than in the constructor, so an observer sees the finished view.
    reportOp(view->id(), "create");
    return view;
}

void setTrustedOrigins(std::function<std::vector<std::string>()> baseUrls)
{
    Wiring& w = wiring();
    w.trustedOrigins = std::move(baseUrls);
    // Both lists are emptied together. Were the old origins kept beside an empty address list, a
    // new provider answering with no addresses would match that list, skip the parsing and leave
    // the old origins trusted.
    w.lastBaseUrls.clear();
    w.lastOrigins.clear();
}

bool isTrustedOrigin(const Origin& origin)
{
    Wiring& w = wiring();
    if (!w.trustedOrigins)
        return false;
    std::vector<std::string> baseUrls;
    try {
        baseUrls = w.trustedOrigins();
    } catch (...) {
        return false; // a provider that cannot answer trusts nothing
    }
    if (baseUrls != w.lastBaseUrls) {
        w.lastOrigins.clear();
        for (const auto& base : baseUrls)
            if (auto parsed = originOf(base))
                w.lastOrigins.push_back(std::move(*parsed));
        w.lastBaseUrls = std::move(baseUrls);
    }
    return std::find(w.lastOrigins.begin(), w.lastOrigins.end(), origin) != w.lastOrigins.end();
}

void setWebViewNonFatalHandler(std::function<void(const std::string&)> onNonFatal)
{
    wiring().onNonFatal = std::move(onNonFatal);
}

void setWebViewObserver(WebViewObserver o)
{
    wiring().observer = std::move(o);
}

std::vector<WebView*> webViews()
{
    return live();
}

WebView* findWebView(int id)
{
    for (WebView* view : live())
        if (view->id() == id)
            return view;
    return nullptr;
}

void resetWebViewProcess()
{
    settings() = Settings{};
}

} // namespace sdk
