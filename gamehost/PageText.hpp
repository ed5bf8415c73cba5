#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gamehost {

// The app writes the page query without percent-encoding (Base64 keeps "+", "/" and "="),
// so it is split here as received: at "&", then at the first "=". Empty pieces are skipped;
// a piece without "=" is a key with an empty value.
std::vector<std::pair<std::string, std::string>> splitRawQuery(std::string_view query);

// "%XY" becomes that byte and "+" a space, as a query is decoded; a malformed escape stays as it is.
std::string queryDecode(std::string_view text);

} // namespace gamehost
