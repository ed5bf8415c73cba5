/*
 * Holds the process-wide hooks for web views and settles two questions from them: which origins
 * are trusted, and what became of a message. A trust check first brings the parsed origins up to
 * date with the provider, then searches them; a revision number tells callers when an earlier
 * answer may be stale. While a message is delivered, takeMessage and ignoreMessage write into the
 * Delivery that the wiring points to.
 */
#include "sdk/webview/WebViewWiring.hpp"

#include "sdk/webview/WebView.hpp"
#include "sdk/webview/WebViewWiringState.hpp"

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

void BaseUrlViews::tooMany()
{
    throw std::length_error("more trusted base addresses than a provider may hand out");
}

namespace {

// Each setter calls this before storing its provider, so at most one of the two kinds is set. The
// revision goes up too, which makes any answer kept under the old number stale.
void forgetTrustedOrigins(Wiring& w)
{
    w.trustedOriginViews = {};
    w.trustedOrigins = {};
    w.lastBaseUrls.clear();
    w.lastOrigins.clear();
    ++w.originsRevision;
}

// Parses the addresses again when they differ from the last ones; compared in place, so an
// unchanged answer costs no copy.
template<typename Urls>
void refreshFrom(Wiring& w, const Urls& baseUrls)
{
    // The lengths are compared as well, so dropping the last of two addresses counts as a change.
    // So does a new order.
    if (std::equal(baseUrls.begin(), baseUrls.end(), w.lastBaseUrls.begin(), w.lastBaseUrls.end()))
        return;
    ++w.originsRevision;
    w.lastOrigins.clear();
    // The addresses are copied into owned strings because a views provider may alter its own
    // later; the next comparison needs the text as it was now.
    w.lastBaseUrls.assign(baseUrls.begin(), baseUrls.end());
    for (const auto& base : w.lastBaseUrls)
        if (auto parsed = originOf(base))
            w.lastOrigins.push_back(std::move(*parsed));
}

} // namespace

void setTrustedOrigins(std::function<BaseUrlViews()> baseUrls)
{
    Wiring& w = wiring();
    forgetTrustedOrigins(w);
    w.trustedOriginViews = std::move(baseUrls);
}

void setTrustedOrigins(std::function<std::vector<std::string>()> baseUrls)
{
    Wiring& w = wiring();
    forgetTrustedOrigins(w);
    w.trustedOrigins = std::move(baseUrls);
}

void setTrustedOrigins(std::nullptr_t)
{
    forgetTrustedOrigins(wiring());
}

std::uint64_t detail::refreshTrustedOrigins()
{
    Wiring& w = wiring();
    if (!w.trustedOriginViews && !w.trustedOrigins)
        return 0;
    try {
        if (w.trustedOriginViews)
            refreshFrom(w, w.trustedOriginViews());
        else
            refreshFrom(w, w.trustedOrigins());
    } catch (...) {
        return 0; // a provider that cannot answer trusts nothing
    }
    // Starting from 1, installing a provider gives 2 and its first non-empty answer 3; the same
    // answer again leaves it at 3.
    return w.originsRevision;
}

bool detail::isTrustedNow(const Origin& origin)
{
    const Wiring& w = wiring();
    return std::find(w.lastOrigins.begin(), w.lastOrigins.end(), origin) != w.lastOrigins.end();
}

bool isTrustedOrigin(const Origin& origin)
{
    // The refresh has to run first, as isTrustedNow only searches the stored list. A result of 0
    // ends the check there, so origins from an earlier answer do not count when the provider
    // throws.
    return detail::refreshTrustedOrigins() != 0 && detail::isTrustedNow(origin);
}

void setWebViewNonFatalHandler(std::function<void(const std::string&)> onNonFatal)
{
    wiring().onNonFatal = std::move(onNonFatal);
}

void setWebViewObserver(WebViewObserver o)
{
    wiring().observer = std::move(o);
}

void setMessageIgnoredLog(MessageIgnoredLog log)
{
    wiring().ignoredLog = std::move(log);
}

void detail::reportIgnored(int id, std::string_view scheme, std::string_view path, const std::string& why)
{
    const Wiring& w = wiring();
    if (!w.observer.onMessageIgnored && !w.ignoredLog)
        return;
    std::string s(scheme), p(path);
    if (w.observer.onMessageIgnored)
        w.observer.onMessageIgnored(id, s, p, why);
    if (w.ignoredLog)
        w.ignoredLog(id, s, p, why);
}

void takeMessage()
{
    if (detail::Delivery* d = wiring().delivery)
        d->taken = true;
}

void ignoreMessage(std::string why, bool fallback)
{
    detail::Delivery* d = wiring().delivery;
    if (!d)
        return;
    // Each slot keeps its first non-empty reason. With "no command" as the fallback and "locked"
    // as a plain reason, the outcome is "locked"; with that fallback and takeMessage alone, it is
    // empty.
    std::string& slot = fallback ? d->fallback : d->why;
    if (slot.empty())
        slot = std::move(why);
}

MessageIgnoredError::MessageIgnoredError(const std::string& what, std::string why)
    : std::runtime_error(what)
    , m_why(std::move(why))
{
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

void resetWebViewSettings()
{
    settings() = Settings{};
}

} // namespace sdk
