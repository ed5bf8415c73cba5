#include "app/common/StoredJson.hpp"

#include "engine/prefs/PrefStore.hpp"

namespace vantrel {

std::optional<nlohmann::json> readStoredJson(const std::string& key)
{
    engine::PrefStore& store = engine::prefs();
    std::string text = store.getString(key, "");
    if (text.empty())
        return std::nullopt;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded())
        return parsed;
    // An earlier unreadable text stays where it is; a different one goes to the next free name.
    std::string aside = unreadableKey(key);
    for (int n = 2; store.hasKey(aside) && store.getString(aside, "") != text; ++n)
        aside = unreadableKey(key) + "." + std::to_string(n);
    store.setString(aside, text);
    store.deleteKey(key);
    return std::nullopt;
}

void writeStoredJson(const std::string& key, const nlohmann::json& value)
{
    engine::prefs().setString(key, value.dump());
}

} // namespace vantrel
