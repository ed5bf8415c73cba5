#pragma once

#include <string>
#include <string_view>

namespace engine {
class PrefStore;
}

namespace vantrel {

// A plausible language tag ("ko", "zh-TW", "en_US"): 1 to 35 ASCII letters, digits, "-" and
// "_". The language goes into page addresses as it stands, so nothing else may be taken.
bool isLanguageTag(std::string_view text);

// The language stored under Environment::KEY_LANGUAGE as the page addresses carry it. An
// earlier version stored whatever a page sent; a value that is no language tag counts as none.
std::string storedLanguage(engine::PrefStore& store);

} // namespace vantrel
