/*
 * Finds the player's country from the locale environment variables: messagesLocale() picks the
 * locale name and countryFromLocale() cuts the territory out of it.
 */
#include "sdk/device/Locale.hpp"

#include <cctype>
#include <cstdlib>

namespace sdk {

std::string countryFromLocale(std::string_view locale)
{
    // The codeset and modifier go first because they may contain a separator themselves: "C.UTF-8"
    // becomes "C" and gives "", where the uncut name would give "8".
    std::size_t end = locale.find_first_of(".@");
    std::string_view name = locale.substr(0, end);
    std::size_t underscore = name.find_first_of("_-");
    if (underscore == std::string_view::npos)
        return "";
    std::string_view territory = name.substr(underscore + 1);
    // A script part ("sr_Latn_RS") comes before the territory; "en-US" is taken too.
    if (std::size_t last = territory.find_last_of("_-"); last != std::string_view::npos)
        territory = territory.substr(last + 1);
    std::string country;
    for (char c : territory) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return "";
        country += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return country;
}

// The lookup is a parameter so that a caller can supply variables without touching the real
// environment.
std::string messagesLocale(const EnvLookup& getenv)
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value)
            return value;
    }
    return "";
}

std::string messagesLocale()
{
    return messagesLocale([](const char* name) { return std::getenv(name); });
}

} // namespace sdk
