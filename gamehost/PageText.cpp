/*
 * Splits and decodes query text in two separate steps, so that a caller can keep the raw pairs, in
 * which a "+" is still a plus sign, or decode a piece once it has been cut out.
 */
#include "gamehost/PageText.hpp"

#include "engine/text/Hex.hpp"

namespace gamehost {

std::vector<std::pair<std::string, std::string>> splitRawQuery(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        // Without a "&" the length is npos and the piece is all that remains. "a=1&&b=QQ==" gives
        // a with "1" and b with "QQ==".
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty())
            continue;
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(std::string(piece), std::string());
        else
            pairs.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    }
    return pairs;
}

std::string queryDecode(std::string_view text)
{
    using engine::hexDigitValue;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a "+". Output is not scanned again, so "%2541" ends as
            // "%41".
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace gamehost
