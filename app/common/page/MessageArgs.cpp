#include "app/common/page/MessageArgs.hpp"

#include <utility>

namespace vantrel {

namespace {

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::string commandName(const sdk::WebViewMessage& message)
{
    return inQuotes(std::string(message.scheme) + "://" + std::string(message.path));
}

} // namespace

MissingArgument::MissingArgument(const sdk::WebViewMessage& message, const std::string& key)
    : MissingArgument("page command " + commandName(message) + " is missing its argument " + inQuotes(key), key,
          "absent argument " + inQuotes(key))
{
}

MissingArgument::MissingArgument(std::string what, std::string key, std::string why)
    : sdk::MessageIgnoredError(what, std::move(why))
    , m_key(std::move(key))
{
}

RejectedArgument::RejectedArgument(const sdk::WebViewMessage& message, const std::string& key)
    : MissingArgument("page command " + commandName(message) + " rejected its argument " + inQuotes(key), key,
          "rejected argument " + inQuotes(key))
{
}

UnconvertedArgument::UnconvertedArgument(std::string what, const std::string& key, std::string_view kind)
    : MissingArgument(std::move(what), key, "argument " + inQuotes(key) + " is not " + std::string(kind))
{
}

std::string arg(const sdk::WebViewMessage& message, const std::string& key)
{
    auto it = message.args.find(key);
    if (it == message.args.end())
        throw MissingArgument(message, key);
    // The copy stays valid after the message is gone.
    return std::string(it->second);
}

const std::string_view* findArg(const sdk::WebViewMessage& message, const std::string& key)
{
    auto it = message.args.find(key);
    // Points into message.args, so it must not outlive the message; an argument present but empty
    // is not null.
    return it == message.args.end() ? nullptr : &it->second;
}

void ignoreEmpty(std::string_view key)
{
    sdk::ignoreMessage("empty argument " + inQuotes(key));
}

void acceptWithoutEffect()
{
    sdk::ignoreMessage("accepted without effect");
}

} // namespace vantrel
