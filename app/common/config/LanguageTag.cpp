#include "app/common/config/LanguageTag.hpp"

#include "app/common/config/Environment.hpp"
#include "engine/prefs/PrefStore.hpp"

#include <algorithm>

namespace vantrel {

namespace {

// The longest tag BCP 47 asks implementations to hold.
constexpr std::size_t kMaxLanguageTag = 35;

bool isTagChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

bool isLanguageTag(std::string_view text)
{
    return !text.empty() && text.size() <= kMaxLanguageTag && std::all_of(text.begin(), text.end(), isTagChar);
}

std::string storedLanguage(engine::PrefStore& store)
{
    std::string language = store.getString(Environment::KEY_LANGUAGE, "");
    return isLanguageTag(language) ? language : std::string();
}

} // namespace vantrel
