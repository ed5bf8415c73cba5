#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sdk {

// The country of a POSIX locale name, language[_territory][.codeset][@modifier], in upper
// case: "ja_JP.UTF-8" gives "JP". "" when the name has no territory ("C", "POSIX", "en").
std::string countryFromLocale(std::string_view locale);

// The locale that decides messages, as the C library picks it: LC_ALL, then LC_MESSAGES,
// then LANG, the first one set and not empty.
using EnvLookup = std::function<const char*(const char* name)>;
std::string messagesLocale(const EnvLookup& getenv);
std::string messagesLocale();

} // namespace sdk
