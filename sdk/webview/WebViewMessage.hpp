#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

// One message from a page: the address it navigated to, split into a command.
struct WebViewMessage {
    std::string scheme;                       // as sent: not decoded, case kept
    std::string path;                         // decoded, trailing "/" removed
    std::map<std::string, std::string> args;  // decoded; a repeated key holds "old,new"

    bool operator==(const WebViewMessage&) const = default;
};

// Builds the message of a page navigation. Pages rely on this exact split, quirks included:
// the first of "://", ":/", ":" that occurs separates the scheme, every further occurrence of
// it vanishes, only the text between the first and second "?" carries arguments, and a pair
// without "=" is skipped. nullopt when the address has no separator at all.
std::optional<WebViewMessage> parseWebViewMessage(std::string_view url);
// The same into a message the caller keeps (its strings are reused); false as nullopt above.
bool parseWebViewMessage(std::string_view url, WebViewMessage& message);

// "%XX" becomes that byte and "+" a space; the bytes are read as UTF-8, each broken sequence
// becoming U+FFFD. A "%" without two hexadecimal digits stays as it is. A text without "%"
// and "+" comes back unchanged.
std::string decodeUrlComponent(std::string_view text);

} // namespace sdk
