/*
 * Holds one process-wide pointer to the current store and a store that keeps its values in a map.
 * Code that needs preferences reaches the store through the pointer, so setPrefs() has to run
 * before prefs().
 */
#include "engine/prefs/PrefStore.hpp"

#include <stdexcept>

namespace engine {

namespace {
PrefStore* s_current = nullptr;
}

PrefStore& prefs()
{
    // Passing nullptr to setPrefs() brings this state back, and prefs() then throws again.
    if (!s_current)
        throw std::logic_error("engine::prefs() used before setPrefs()");
    return *s_current;
}

PrefStore* prefsOrNull()
{
    return s_current;
}

void setPrefs(PrefStore* store)
{
    s_current = store;
}

MemoryPrefStore::MemoryPrefStore(std::set<std::string> secretKeys)
    : m_secretKeys(std::move(secretKeys))
{
}

std::string MemoryPrefStore::getString(const std::string& key, const std::string& def)
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return def;
    // get_if gives null when the key holds an integer: after setInt("a", 5), getString("a", "x")
    // returns "x".
    const auto* text = std::get_if<std::string>(&it->second);
    return text ? *text : def;
}

int32_t MemoryPrefStore::getInt(const std::string& key, int32_t def)
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return def;
    const auto* number = std::get_if<int32_t>(&it->second);
    return number ? *number : def;
}

void MemoryPrefStore::setString(const std::string& key, const std::string& value)
{
    // Assigning the variant also switches its type, so a key that held an integer reads as text
    // from here on.
    m_values.insert_or_assign(key, value);
}

void MemoryPrefStore::setInt(const std::string& key, int32_t value)
{
    m_values.insert_or_assign(key, value);
}

bool MemoryPrefStore::hasKey(const std::string& key)
{
    return m_values.contains(key);
}

void MemoryPrefStore::deleteKey(const std::string& key)
{
    m_values.erase(key);
}

std::vector<PrefStore::Entry> MemoryPrefStore::entries()
{
    std::vector<Entry> out;
    out.reserve(m_values.size());
    // The map iterates in key order, which gives the order entries() promises.
    for (const auto& [key, value] : m_values) {
        // The secret flag goes to texts alone; an integer under a secret key is listed unflagged.
        if (const auto* text = std::get_if<std::string>(&value))
            out.push_back({key, false, *text, 0, m_secretKeys.contains(key)});
        else
            out.push_back({key, true, "", std::get<int32_t>(value), false});
    }
    return out;
}

} // namespace engine
