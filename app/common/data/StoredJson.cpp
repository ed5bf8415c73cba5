/*
 * Keeps JSON as text in the preference store; text that fails to parse is moved to another key, so
 * a later write cannot overwrite it.
 */
#include "app/common/data/StoredJson.hpp"

#include "engine/prefs/PrefStore.hpp"

namespace vantrel {

std::optional<nlohmann::ordered_json> readStoredJson(const std::string& key)
{
    std::string text = engine::prefs().getString(key, "");
    if (text.empty())
        return std::nullopt;
    // With exceptions off (false), bad text yields a discarded value instead of a throw.
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!parsed.is_discarded())
        return parsed;
    keepStoredTextAside(key, text);
    return std::nullopt;
}

void keepStoredTextAside(const std::string& key, const std::string& text)
{
    engine::PrefStore& store = engine::prefs();
    // An earlier unreadable text stays where it is; a different one goes to the next free name.
    std::string aside = unreadableKey(key);
    // Stops at a free name or one already holding this text, so repeats add no copies;
    // "k.unreadable" is followed by "k.unreadable.2".
    for (int n = 2; store.hasKey(aside) && store.getString(aside, "") != text; ++n)
        aside = unreadableKey(key) + "." + std::to_string(n);
    // Written before the delete, so the text is always under some key.
    store.setString(aside, text);
    store.deleteKey(key);
}

void writeStoredJson(const std::string& key, const nlohmann::ordered_json& value)
{
    // dump() throws on invalid UTF-8 before setString runs, leaving the old value in place.
    engine::prefs().setString(key, value.dump());
}

} // namespace vantrel
