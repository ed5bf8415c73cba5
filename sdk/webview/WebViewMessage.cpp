#include "sdk/webview/WebViewMessage.hpp"

#include "engine/text/Utf8.hpp"

namespace sdk {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes into out (replacing its contents, keeping its capacity).
void decodeInto(std::string_view text, std::string& out)
{
    // A plain loop: find_first_of pays a library call per character on texts this short.
    bool plain = true;
    for (char c : text)
        plain &= c != '%' && c != '+';
    if (plain) {
        out.assign(text);
        return;
    }
    out.clear();
    bool high = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hi < 0 ? -1 : hexValue(text[i + 2]);
            if (lo >= 0) {
                c = static_cast<char>(hi * 16 + lo);
                i += 2;
            }
        }
        high |= static_cast<unsigned char>(c) >= 0x80;
        out += c;
    }
    if (high && !engine::isUtf8(out)) {
        std::string bytes = std::move(out);
        out.clear();
        engine::appendUtf8Repaired(out, bytes, engine::Utf8Repair::MaximalSubpart);
    }
}

// Removes every occurrence of sep from text, left to right, as a split and a join would.
void joinPieces(std::string_view text, std::string_view sep, std::string& out)
{
    out.clear();
    std::size_t start = 0;
    for (std::size_t at = text.find(sep); at != std::string_view::npos; at = text.find(sep, start)) {
        out.append(text.substr(start, at - start));
        start = at + sep.size();
    }
    out.append(text.substr(start));
}

} // namespace

std::string decodeUrlComponent(std::string_view text)
{
    std::string out;
    decodeInto(text, out);
    return out;
}

bool parseWebViewMessage(std::string_view url, WebViewMessage& message)
{
    // 1. The scheme separator: the first of the three forms that occurs at all.
    std::string_view sep = "://";
    std::size_t at = url.find(sep);
    if (at == std::string_view::npos) {
        sep = ":/";
        at = url.find(sep);
    }
    if (at == std::string_view::npos) {
        sep = ":";
        at = url.find(sep);
    }
    if (at == std::string_view::npos)
        return false;

    message.scheme.assign(url.data(), at);

    // 2. rest: everything after it, with any further separators dropped. Usually there are
    // none, and rest stays a view of the address.
    std::string_view rest = url.substr(at + sep.size());
    std::string joined;
    if (rest.find(sep) != std::string_view::npos) {
        joinPieces(rest, sep, joined);
        rest = joined;
    }

    // 3. The path: up to the first "?", trailing "/" removed, then decoded. Plain loops
    // throughout: library searches cost a call each on texts this short.
    const char* p = rest.data();
    const char* end = p + rest.size();
    const char* q = p;
    while (q != end && *q != '?')
        ++q;
    const char* pathEnd = q;
    while (pathEnd != p && pathEnd[-1] == '/')
        --pathEnd;
    decodeInto(std::string_view(p, std::size_t(pathEnd - p)), message.path);

    // 4. Arguments: only the piece between the first and the second "?".
    message.args.clear();
    if (q == end)
        return true;
    const char* pair = q + 1;
    std::string key;
    std::string value;
    while (true) {
        const char* eq = nullptr;  // the first "=" of the pair
        const char* eq2 = nullptr; // a further one, where the value ends
        const char* c = pair;
        while (c != end && *c != '&' && *c != '?') {
            if (*c == '=') {
                if (!eq)
                    eq = c;
                else if (!eq2)
                    eq2 = c;
            }
            ++c;
        }
        if (eq) {
            const char* valueEnd = eq2 ? eq2 : c;
            decodeInto(std::string_view(pair, std::size_t(eq - pair)), key);
            decodeInto(std::string_view(eq + 1, std::size_t(valueEnd - eq - 1)), value);
            auto [it, inserted] = message.args.try_emplace(std::move(key), std::move(value));
            if (!inserted) {
                it->second += ',';
                it->second += value;
            }
            key.clear();
        }
        if (c == end || *c == '?')
            break;
        pair = c + 1;
    }
    return true;
}

std::optional<WebViewMessage> parseWebViewMessage(std::string_view url)
{
    WebViewMessage message;
    if (!parseWebViewMessage(url, message))
        return std::nullopt;
    return message;
}

} // namespace sdk
