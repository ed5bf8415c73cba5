/*
 * Looks up a page command's arguments by key and builds the errors that name the command and the
 * key. arg() suits a required argument, findArg() an optional one.
 */
#include "app/common/page/MessageArgs.hpp"

#include <utility>

namespace vantrel {

MissingArgument::MissingArgument(const sdk::WebViewMessage& message, const std::string& key)
    : MissingArgument("page command \"" + std::string(message.scheme) + "://" + std::string(message.path) + "\" is missing its argument \"" + key + "\"",
          key)
{
}

MissingArgument::MissingArgument(std::string what, std::string key)
    : std::runtime_error(what)
    , m_key(std::move(key))
{
}

// Built on MissingArgument, so a handler for that type catches this one too.
RejectedArgument::RejectedArgument(const sdk::WebViewMessage& message, const std::string& key)
    : MissingArgument("page command \"" + std::string(message.scheme) + "://" + std::string(message.path) + "\" rejected its argument \"" + key + "\"",
          key)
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

} // namespace vantrel
