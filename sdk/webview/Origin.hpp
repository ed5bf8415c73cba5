#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdk {

// The origin of a web address: scheme, host and port, as pages are told apart by.
struct Origin {
    std::string scheme; // lower case: "http" or "https"
    std::string host;   // lower case; an IPv6 address keeps its brackets
    int port = 0;       // the default port of the scheme when none is written

    bool operator==(const Origin&) const = default;
};

// The origin of an http or https address. Any other scheme, a missing or malformed host or
// port gives nullopt: such a page has no origin that could be trusted.
std::optional<Origin> originOf(std::string_view url);

// The origin as a browser writes it: "https://host", with ":port" only when it is not the
// scheme's default. Never more of the address, so it can go into a report without the query.
std::string originText(const Origin& origin);
// The origin text of an address; "null" when it has none (as a browser says of such a page).
std::string originTextOf(std::string_view url);

// Both addresses have an origin and it is the same one.
bool sameOrigin(std::string_view a, std::string_view b);

// The scheme of an address ("vantrel" of "vantrel://close"), as written; "" when the text
// does not start with one.
std::string_view urlScheme(std::string_view url);

} // namespace sdk
