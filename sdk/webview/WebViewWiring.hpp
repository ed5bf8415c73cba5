#pragma once

#include "sdk/webview/Origin.hpp"
#include "sdk/webview/WebViewMessage.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

class WebView;

// How hosts and the app wire web views into a process. Each setter replaces what was set.

// Makes the process's web views (hosts install theirs; the simulator the scripted one).
using WebViewFactory = std::function<std::unique_ptr<WebView>()>;
void setWebViewFactory(WebViewFactory factory);
// A new view from the factory; throws std::logic_error when none is installed or it gives none.
std::unique_ptr<WebView> createWebView();

// Views of the base addresses of the game hosts whose pages may use the bridge, as a provider
// hands them out: of strings it keeps, which may change at any time but outlive the call.
class BaseUrlViews {
public:
    static constexpr std::size_t kMax = 4;
    // Strings only, no temporaries: the views are read after the provider has returned.
    // Inline: a provider makes one at every message.
    BaseUrlViews(std::initializer_list<std::reference_wrapper<const std::string>> urls)
    {
        if (urls.size() > kMax)
            tooMany();
        for (const std::string& url : urls)
            m_urls[m_count++] = url;
    }
    const std::string_view* begin() const { return m_urls.data(); }
    const std::string_view* end() const { return m_urls.data() + m_count; }

private:
    [[noreturn]] static void tooMany();

    std::array<std::string_view, kMax> m_urls{};
    std::size_t m_count = 0;
};

// The base addresses of the game hosts whose pages may use the bridge. Asked at every
// message and script call, so a change of host applies at once; the origins are parsed again
// only when an address has changed. The views provider (the app's: its settings) costs no
// copy at all; the other copies what it gives each time. None set: no page is trusted.
void setTrustedOrigins(std::function<BaseUrlViews()> baseUrls);
void setTrustedOrigins(std::function<std::vector<std::string>()> baseUrls);
void setTrustedOrigins(std::nullptr_t);
bool isTrustedOrigin(const Origin& origin);

// Receives what a message handler threw (the crash reporter's non-fatal record).
void setWebViewNonFatalHandler(std::function<void(const std::string& what)> onNonFatal);

// Lets hosts and the simulator see what the views do. Ids are WebView::id(); settings of the
// whole process come with id 0. Operations: "create", "load" {url}, "reload", "clean_cache",
// "show" {fade, edge, duration}, "destroy", "add_scheme" {scheme}, "frame" {rect},
// "update_frame" {rect}, "user_agent" {user_agent}, "background_color" {color},
// "scroll_bars" {vertical, horizontal}, "back_key" {enabled}, "enabled" {enabled},
// "process_ended", and with
// id 0 "autoplay", "inline_media", "content_debugging" {enabled}, "log_level" {level}.
struct WebViewObserver {
    std::function<void(int id, const std::string& op, const nlohmann::json& fields)> onOperation;
    // A script evaluated in the page, exactly as sent; or dropped, with the reason.
    std::function<void(int id, const std::string& script)> onEval;
    std::function<void(int id, const std::string& script, const std::string& reason)> onEvalDropped;
    // A message about to reach the handlers; or a navigation to a registered scheme that did
    // not become one, with the reason.
    std::function<void(int id, const WebViewMessage& message)> onMessage;
    std::function<void(int id, const std::string& url, const std::string& reason)> onMessageDropped;
    // A message that reached the view and had no effect, with the reason in words: one
    // dropped above (after onMessageDropped), or one its handlers ignored (see ignoreMessage).
    // The scheme and path as parsed; "" where the address has none.
    std::function<void(int id, const std::string& scheme, const std::string& path, const std::string& why)>
        onMessageIgnored;
    std::function<void(int id, int status, const std::string& url)> onPageFinished;
    std::function<void(int id, int code, const std::string& message)> onPageError;
};
void setWebViewObserver(WebViewObserver observer);
// A host's own log of ignored messages, heard besides the observer's onMessageIgnored.
using MessageIgnoredLog =
    std::function<void(int id, const std::string& scheme, const std::string& path, const std::string& why)>;
void setMessageIgnoredLog(MessageIgnoredLog log);

// Reasons given to onEvalDropped and onMessageDropped.
inline constexpr const char* kDroppedDestroyed = "destroyed";
inline constexpr const char* kDroppedUntrustedOrigin = "untrusted_origin";
inline constexpr const char* kDroppedMalformed = "malformed";
inline constexpr const char* kDroppedRedirect = "redirect";
inline constexpr const char* kDroppedUnregisteredScheme = "unregistered_scheme";

// For the handlers of a message while it is delivered, so that one without effect is reported
// with its reason (onMessageIgnored); outside a delivery they do nothing. The message is a
// command of the caller's (a handler that finds no command for it says nothing):
void takeMessage();
// The message has no effect, for this reason; the first reason given counts. A dispatcher that
// finds no command gives its reason with fallback, which counts only when no handler took it.
void ignoreMessage(std::string why, bool fallback = false);

// An error of a page command that stopped at something of the page's message: what() is the
// non-fatal record, why() the reason reported as the message's (onMessageIgnored). Any other
// error of a handler is reported as "stopped by an error: <what>".
class MessageIgnoredError : public std::runtime_error {
public:
    MessageIgnoredError(const std::string& what, std::string why);
    const std::string& why() const { return m_why; }

private:
    std::string m_why;
};

// The live views of the process, in creation order; for hosts and the simulator.
std::vector<WebView*> webViews();
WebView* findWebView(int id);

// A new process: the process-wide settings go back to their defaults and ids start at 1 again.
// The wiring above stays as it is.
void resetWebViewSettings();

} // namespace sdk
