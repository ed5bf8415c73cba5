#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vantrel {

// Reads the JSON text stored under key. Absent or empty: nullopt. Text that does not parse
// is never destroyed: it is moved aside under key + ".unreadable" (a different text already
// kept there stays, and the new one takes ".unreadable.2", ...), the key is deleted, and the
// caller starts from empty.
// Objects keep their members in stored order, as the app's maps do.
std::optional<nlohmann::ordered_json> readStoredJson(const std::string& key);

// Compact JSON, as the app stores its records and maps, members in their order.
void writeStoredJson(const std::string& key, const nlohmann::ordered_json& value);

// For text under key that parses but is not what the reader expects: moves text aside by
// the same rule and deletes the key.
void keepStoredTextAside(const std::string& key, const std::string& text);

inline std::string unreadableKey(const std::string& key)
{
    return key + ".unreadable";
}

} // namespace vantrel
