#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace soak {

// The arguments of a page call "name('a', 'b');" as the app writes it.
inline std::vector<std::string> scriptArgs(const std::string& js)
{
    std::vector<std::string> out;
    std::size_t open = js.find("('");
    std::size_t close = js.rfind("');");
    if (open == std::string::npos || close == std::string::npos || close < open + 2)
        return out;
    std::string inner = js.substr(open + 2, close - open - 2);
    for (std::size_t from = 0;;) {
        std::size_t comma = inner.find("', '", from);
        out.push_back(inner.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 4;
    }
    return out;
}

// An object, or an empty one for any other text.
inline nlohmann::json parseObject(const std::string& text)
{
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

// The value of a query argument of an address, "" when it has none.
inline std::string queryValue(const std::string& url, const std::string& name)
{
    for (const char* sep : {"?", "&"}) {
        std::size_t at = url.find(sep + name + "=");
        if (at == std::string::npos)
            continue;
        std::size_t from = at + name.size() + 2;
        return url.substr(from, url.find('&', from) - from);
    }
    return "";
}

} // namespace soak
