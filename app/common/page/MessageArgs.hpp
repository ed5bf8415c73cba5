#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "sdk/webview/WebViewMessage.hpp"

namespace vantrel {

// A page command read an argument it did not send. Thrown out of the command so the message
// stops there; the web view's dispatch catches it and records a non-fatal error.
class MissingArgument : public std::runtime_error {
public:
    MissingArgument(const sdk::WebViewMessage& message, const std::string& key);

    const std::string& key() const { return m_key; }

protected:
    MissingArgument(std::string what, std::string key);

private:
    std::string m_key;
};

// A page command got an argument it must not take. It stops the message exactly as an absent
// one would; the record names the argument but not its value, which came from the page.
class RejectedArgument : public MissingArgument {
public:
    RejectedArgument(const sdk::WebViewMessage& message, const std::string& key);
};

// A copy of the argument named key of the message (commands keep what they read past the
// dispatch); throws MissingArgument when the page left it out.
std::string arg(const sdk::WebViewMessage& message, const std::string& key);

// The argument if present, else nullptr (for commands where an absent value has a meaning);
// a view of the message's text, good while the message is.
const std::string_view* findArg(const sdk::WebViewMessage& message, const std::string& key);

} // namespace vantrel
