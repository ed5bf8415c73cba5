#include "gamehost/PageText.hpp"

#include "engine/text/Hex.hpp"

#include <array>

namespace gamehost {

std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string scriptJson(const std::string& jsonText)
{
    std::string out;
    out.reserve(jsonText.size());
    for (std::size_t i = 0; i < jsonText.size(); ++i) {
        out += jsonText[i];
        // "<\/" means the same inside a JSON string and in script.
        if (jsonText[i] == '<' && i + 1 < jsonText.size() && jsonText[i + 1] == '/')
            out += '\\';
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> splitRawQuery(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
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
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<unsigned, 4> sextets{};
        bool last = i + 4 == text.size();
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (last && j >= 4 - padding) {
                sextets[j] = 0;
                continue;
            }
            std::size_t at = kAlphabet.find(c);
            if (at == std::string_view::npos)
                return std::nullopt;
            sextets[j] = static_cast<unsigned>(at);
        }
        unsigned group = sextets[0] << 18 | sextets[1] << 12 | sextets[2] << 6 | sextets[3];
        out += static_cast<char>(group >> 16 & 0xFF);
        if (!last || padding < 2)
            out += static_cast<char>(group >> 8 & 0xFF);
        if (!last || padding < 1)
            out += static_cast<char>(group & 0xFF);
    }
    return out;
}

} // namespace gamehost
