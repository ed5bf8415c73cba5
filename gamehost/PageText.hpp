#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gamehost {

// Text as HTML element content or attribute value.
std::string htmlEscape(std::string_view text);

// A JSON value written into an inline script; "</" is broken up so that no value can end
// the script element.
std::string scriptJson(const std::string& jsonText);

// The app writes the page query without percent-encoding (Base64 keeps "+", "/" and "="),
// so it is split here as received: at "&", then at the first "=". Empty pieces are skipped;
// a piece without "=" is a key with an empty value.
std::vector<std::pair<std::string, std::string>> splitRawQuery(std::string_view query);

// "%XY" becomes that byte and "+" a space, as a query is decoded; a malformed escape stays as it is.
std::string queryDecode(std::string_view text);

// Standard Base64 with padding; nullopt when the text is not of that form.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace gamehost
