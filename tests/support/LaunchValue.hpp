#pragma once

#include "app/common/remote/Util.hpp"

#include <string>

namespace testsupport {

// The launch value a game page address carries, decoded from its Base64; "" without one.
inline std::string launchValueOf(const std::string& url)
{
    const std::string key = "&launchurl=";
    auto at = url.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return vantrel::Util::Base64Decoding(url.substr(at, url.find('&', at) - at));
}

} // namespace testsupport
