#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "sdk/webview/WebViewMessage.hpp"
#include "sdk/webview/WebViewWiring.hpp"

namespace vantrel {

// A page command read an argument it did not send. Thrown out of the command so the message
// stops there; the web view's dispatch catches it, records a non-fatal error and reports the
// message as ignored, `absent argument "key"`.
class MissingArgument : public sdk::MessageIgnoredError {
public:
    MissingArgument(const sdk::WebViewMessage& message, const std::string& key);

    const std::string& key() const { return m_key; }

protected:
    MissingArgument(std::string what, std::string key, std::string why);

private:
    std::string m_key;
};

// A page command got an argument it must not take. It stops the message exactly as an absent
// one would; the record names the argument but not its value, which came from the page.
class RejectedArgument : public MissingArgument {
public:
    RejectedArgument(const sdk::WebViewMessage& message, const std::string& key);
};

// An argument that does not convert to what the command needs (kind: "a whole number", ...).
// The record keeps what, the conversion's own words; the reason is `argument "key" is not kind`.
class UnconvertedArgument : public MissingArgument {
public:
    UnconvertedArgument(std::string what, const std::string& key, std::string_view kind);
};

// A copy of the argument named key of the message (commands keep what they read past the
// dispatch); throws MissingArgument when the page left it out.
std::string arg(const sdk::WebViewMessage& message, const std::string& key);

// The argument if present, else nullptr (for commands where an absent value has a meaning);
// a view of the message's text, good while the message is.
const std::string_view* findArg(const sdk::WebViewMessage& message, const std::string& key);

// What a command that comes to nothing says of its message, for the report of ignored
// messages (sdk::ignoreMessage): the reason, in words.
inline void ignoreMessage(std::string why)
{
    sdk::ignoreMessage(std::move(why));
}
// `empty argument "key"`: a value the command needs was sent empty.
void ignoreEmpty(std::string_view key);
// `accepted without effect`: a command that does nothing on purpose.
void acceptWithoutEffect();

} // namespace vantrel
