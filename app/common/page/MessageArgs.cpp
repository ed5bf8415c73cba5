#include "app/common/page/MessageArgs.hpp"

#include <utility>

namespace vantrel {

MissingArgument::MissingArgument(const sdk::WebViewMessage& message, const std::string& key)
    : MissingArgument("page command \"" + message.scheme + "://" + message.path + "\" is missing its argument \"" + key + "\"",
          key)
{
}

MissingArgument::MissingArgument(std::string what, std::string key)
    : std::runtime_error(what)
    , m_key(std::move(key))
{
}

RejectedArgument::RejectedArgument(const sdk::WebViewMessage& message, const std::string& key)
    : MissingArgument("page command \"" + message.scheme + "://" + message.path + "\" rejected its argument \"" + key + "\"",
          key)
{
}

const std::string& arg(const sdk::WebViewMessage& message, const std::string& key)
{
    auto it = message.args.find(key);
    if (it == message.args.end())
        throw MissingArgument(message, key);
    return it->second;
}

const std::string* findArg(const sdk::WebViewMessage& message, const std::string& key)
{
    auto it = message.args.find(key);
    return it == message.args.end() ? nullptr : &it->second;
}

} // namespace vantrel
