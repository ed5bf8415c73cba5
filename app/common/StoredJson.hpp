#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vantrel {

// Reads the JSON text stored under key. Absent or empty: nullopt. Text that does not parse
// is never destroyed: it is moved aside under key + ".unreadable" (a different text already
// kept there stays, and the new one takes ".unreadable.2", ...), the key is deleted, and the
// caller starts from empty.
std::optional<nlohmann::json> readStoredJson(const std::string& key);

// Compact JSON, as the app stores its records and maps.
void writeStoredJson(const std::string& key, const nlohmann::json& value);

inline std::string unreadableKey(const std::string& key)
{
    return key + ".unreadable";
}

} // namespace vantrel
