/*
 * Cuts an address into scheme, host and port so that two addresses can be compared by origin.
 * originOf() does the work on views into the given text and copies out lower-case parts only; the
 * other functions build on it or on urlScheme(). It is strict, since message trust is decided by
 * the result: what it cannot read plainly gives no origin at all, and no origin equals nothing,
 * not even another missing one.
 */
#include "sdk/webview/Origin.hpp"

#include "engine/text/Hex.hpp"

#include <array>
#include <cctype>

namespace sdk {

namespace {

// ASCII only, without the locale, looked up: this runs on every page navigation.
enum : unsigned char { kSchemeFirst = 1, kSchemeLater = 2 };
// Built at compile time. A letter carries both bits, a digit, "+", "-" or "." only the later one,
// and anything else 0, so "a1:" has a scheme and "1a:" has none.
constexpr std::array<unsigned char, 256> kSchemeChars = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 'a'; c <= 'z'; ++c)
        kinds[std::size_t(c)] = kinds[std::size_t(c - 'a' + 'A')] = kSchemeFirst | kSchemeLater;
    for (int c = '0'; c <= '9'; ++c)
        kinds[std::size_t(c)] = kSchemeLater;
    kinds['+'] = kinds['-'] = kinds['.'] = kSchemeLater;
    return kinds;
}();

bool schemeChar(char c, bool first)
{
    // A plain char may be negative above 0x7F; the cast keeps the index within 0 to 255.
    return kSchemeChars[static_cast<unsigned char>(c)] & (first ? kSchemeFirst : kSchemeLater);
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Characters a host may not carry. Pages report normalised addresses, so anything odd here
// is refused rather than interpreted.
bool badHostChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x7F || c == '\\' || c == '/' || c == '?' || c == '#' || c == '@' || c == '%'
        || c == '<' || c == '>' || c == '^' || c == '|';
}

} // namespace

std::string_view urlScheme(std::string_view url)
{
    // One pass: scheme characters up to the first ":"; anything else before it means none.
    if (url.empty() || !schemeChar(url[0], true))
        return {};
    std::size_t i = 1;
    while (i < url.size() && schemeChar(url[i], false))
        ++i;
    if (i == url.size() || url[i] != ':')
        return {};
    // A view into url, valid only as long as the caller's text.
    return url.substr(0, i);
}

std::optional<Origin> originOf(std::string_view url)
{
    Origin origin;
    std::string_view scheme = urlScheme(url);
    origin.scheme = lower(scheme);
    int defaultPort = 0;
    if (origin.scheme == "http")
        defaultPort = 80;
    else if (origin.scheme == "https")
        defaultPort = 443;
    else
        return std::nullopt;

    // The scheme is not empty here, so urlScheme() has seen the ":" that the extra 1 skips.
    std::string_view rest = url.substr(scheme.size() + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    // The backslash ends the host too, because browsers read it as "/" in http addresses.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    // What stands before the last "@" is a user name, not the host: "a@b:8080" is host "b".
    // Leaving it in would let an address show one host and load another.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host;
    std::string_view port;
    // An IPv6 host has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" splits into "[::1]" and "8080".
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
        for (char c : host.substr(1, host.size() - 2))
            if (engine::hexDigitValue(c) < 0 && c != ':' && c != '.')
                return std::nullopt;
    } else {
        // Split at the last colon. "h:80:90" leaves "h:80" as the host, which the check below
        // refuses for its colon.
        std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
        for (char c : host)
            if (badHostChar(c) || c == ':' || c == '[' || c == ']')
                return std::nullopt;
    }
    // "[]" has nothing between its brackets for the loop above to refuse.
    if (host.empty() || host == "[]")
        return std::nullopt;
    origin.host = lower(host);

    // An empty port ("http://h:/") is the default one, as browsers read it.
    origin.port = defaultPort;
    if (!port.empty()) {
        // Five digits reach 99999 at most, so value cannot overflow before the range check.
        // Leading zeros count: "000080" is refused.
        if (port.size() > 5)
            return std::nullopt;
        int value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 65535)
            return std::nullopt;
        origin.port = value;
    }
    return origin;
}

std::string originText(const Origin& origin)
{
    std::string text = origin.scheme + "://" + origin.host;
    int defaultPort = origin.scheme == "https" ? 443 : 80;
    // http on port 443 keeps its ":443", since the default belongs to the scheme.
    if (origin.port != defaultPort)
        text += ":" + std::to_string(origin.port);
    return text;
}

std::string originTextOf(std::string_view url)
{
    auto origin = originOf(url);
    return origin ? originText(*origin) : "null";
}

bool sameOrigin(std::string_view a, std::string_view b)
{
    auto first = originOf(a);
    // Two addresses without an origin are not the same, although originTextOf() gives "null" for
    // both.
    if (!first)
        return false;
    auto second = originOf(b);
    return second && *first == *second;
}

} // namespace sdk
