/*
 * Looks up a page command's arguments by name; arg throws on an absent one, while findArg leaves
 * that case to the caller.
 */
#include "app/game/common/MessageArgs.hpp"

namespace vantrel {

MissingArgument::MissingArgument(const sdk::WebViewMessage& message, const std::string& key)
    : std::runtime_error("page command \"" + message.scheme + "://" + message.path
                         + "\" is missing its argument \"" + key + "\"")
    , m_key(key)
{
}

const std::string& arg(const sdk::WebViewMessage& message, const std::string& key)
{
    auto it = message.args.find(key);
    if (it == message.args.end())
        throw MissingArgument(message, key);
    // A reference into the message's own arguments, so it must not outlive the message.
    return it->second;
}

const std::string* findArg(const sdk::WebViewMessage& message, const std::string& key)
{
    auto it = message.args.find(key);
    return it == message.args.end() ? nullptr : &it->second;
}

} // namespace vantrel
