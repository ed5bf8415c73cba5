#include "sdk/webview/WebViewMessage.hpp"

#include "engine/text/Hex.hpp"
#include "engine/text/Utf8.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

namespace sdk {

namespace {

// Nothing to decode: no "%" and no "+". A plain loop: find_first_of pays a library call per
// character on texts this short.
bool isPlain(std::string_view text)
{
    bool plain = true;
    for (char c : text)
        plain &= c != '%' && c != '+';
    return plain;
}

// Appends the decoded bytes of text to out, without repairing them; false when they are not
// valid UTF-8.
bool appendDecodedBytes(std::string_view text, std::string& out)
{
    std::size_t start = out.size();
    bool high = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            int hi = engine::hexDigitValue(text[i + 1]);
            int lo = hi < 0 ? -1 : engine::hexDigitValue(text[i + 2]);
            if (lo >= 0) {
                c = static_cast<char>(hi * 16 + lo);
                i += 2;
            }
        }
        high |= static_cast<unsigned char>(c) >= 0x80;
        out += c;
    }
    return !high || engine::isUtf8(std::string_view(out).substr(start));
}

std::string repaired(std::string_view bytes)
{
    std::string out;
    engine::appendUtf8Repaired(out, bytes, engine::Utf8Repair::MaximalSubpart);
    return out;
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

// Byte-wise order as std::string's, in a plain loop: keys are a few bytes, where a library
// call costs more than the comparing.
int compareText(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// What a character of an address means to the reading of its path and arguments; looked up,
// so that the usual character costs one test.
enum CharKind : unsigned char { kOther, kQuestion, kAmpersand, kEquals, kEncoded, kColon };

constexpr std::array<unsigned char, 256> kCharKinds = [] {
    std::array<unsigned char, 256> kinds{};
    kinds['?'] = kQuestion;
    kinds['&'] = kAmpersand;
    kinds['='] = kEquals;
    kinds['%'] = kEncoded;
    kinds['+'] = kEncoded;
    kinds[':'] = kColon;
    return kinds;
}();

unsigned char charKind(char c)
{
    return kCharKinds[static_cast<unsigned char>(c)];
}

struct Separator {
    std::size_t at = std::string_view::npos;
    std::string_view text;
};

// The first "://" of url, else the first ":/", else the first ":", in one pass of a plain
// loop (library searches cost a call each on texts this short).
Separator firstSeparator(std::string_view url)
{
    std::size_t colon = std::string_view::npos;
    std::size_t colonSlash = std::string_view::npos;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != ':')
            continue;
        if (colon == std::string_view::npos)
            colon = i;
        if (i + 1 < url.size() && url[i + 1] == '/') {
            if (i + 2 < url.size() && url[i + 2] == '/')
                return {i, "://"};
            if (colonSlash == std::string_view::npos)
                colonSlash = i;
        }
    }
    if (colonSlash != std::string_view::npos)
        return {colonSlash, ":/"};
    if (colon != std::string_view::npos)
        return {colon, ":"};
    return {};
}

// Whether text holds sep, which starts with ":"; a plain loop for the same reason.
bool containsSeparator(std::string_view text, std::string_view sep)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == ':' && text.substr(i, sep.size()) == sep)
            return true;
    return false;
}

bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

std::string decodeUrlComponent(std::string_view text)
{
    if (isPlain(text))
        return std::string(text);
    std::string out;
    if (!appendDecodedBytes(text, out))
        out = repaired(out);
    return out;
}

// ---- the arguments ----

WebViewArgs::const_iterator WebViewArgs::find(std::string_view key) const
{
    // The usual few: a plain walk, the lengths told apart before any bytes are compared.
    if (!m_spilled) {
        for (const value_type* it = m_inline; it != m_inline + m_size; ++it)
            if (sameText(it->first, key))
                return it;
        return end();
    }
    bool found = false;
    std::size_t at = position(key, &found);
    return found ? begin() + at : end();
}

std::string_view WebViewArgs::at(std::string_view key) const
{
    auto it = find(key);
    if (it == end())
        throw std::out_of_range("no argument \"" + std::string(key) + "\"");
    return it->second;
}

bool WebViewArgs::operator==(const WebViewArgs& other) const
{
    return std::equal(begin(), end(), other.begin(), other.end());
}

bool operator==(const WebViewArgs& args, const std::map<std::string, std::string>& expected)
{
    return std::equal(args.begin(), args.end(), expected.begin(), expected.end(),
                      [](const WebViewArgs::value_type& a, const auto& e) { return a.first == e.first && a.second == e.second; });
}

void WebViewArgs::clear()
{
    m_size = 0;
    m_spilled = false;
    m_spill.clear();
}

std::size_t WebViewArgs::position(std::string_view key, bool* found) const
{
    // Pages mostly send their keys in order already: then the place is at the end.
    if (m_size == 0) {
        *found = false;
        return 0;
    }
    int order = compareText(data()[m_size - 1].first, key);
    *found = order == 0;
    if (order <= 0)
        return m_size - (*found ? 1 : 0);
    const value_type* first = begin();
    const value_type* it = std::lower_bound(first, end(), key,
                                            [](const value_type& p, std::string_view k) { return compareText(p.first, k) < 0; });
    *found = it != end() && sameText(it->first, key);
    return std::size_t(it - first);
}

void WebViewArgs::insertMoving(std::size_t at, value_type pair)
{
    if (!m_spilled && m_size == kInline) {
        m_spill.assign(m_inline, m_inline + m_size);
        m_spilled = true;
    }
    if (m_spilled) {
        m_spill.insert(m_spill.begin() + std::ptrdiff_t(at), pair);
    } else {
        std::move_backward(m_inline + at, m_inline + m_size, m_inline + m_size + 1);
        m_inline[at] = pair;
    }
    ++m_size;
}

// ---- the message ----

WebViewMessage::WebViewMessage(std::string_view scheme, std::string_view path,
                               std::initializer_list<WebViewArgs::value_type> args)
{
    std::size_t total = scheme.size() + path.size();
    for (const auto& [key, value] : args)
        total += key.size() + value.size();
    reserveText(total);
    this->scheme = own(scheme);
    this->path = own(path);
    for (const auto& [key, value] : args)
        addArg(key, value);
}

WebViewMessage& WebViewMessage::operator=(const WebViewMessage& other)
{
    if (this != &other)
        ownCopyOf(other);
    return *this;
}

bool WebViewMessage::operator==(const WebViewMessage& other) const
{
    return scheme == other.scheme && path == other.path && args == other.args;
}

void WebViewMessage::addArg(std::string_view key, std::string_view value)
{
    reserveText(key.size() + value.size());
    m_pending[0] = own(key);
    m_pending[1] = own(value);
    put(m_pending[0], m_pending[1]);
}

void WebViewMessage::clear()
{
    scheme = {};
    path = {};
    args.clear();
    m_text.clear();
    m_joined.clear();
    // One at a time: a chained assignment reads back what it just stored, and stalls.
    m_pending[0] = {};
    m_pending[1] = {};
}

void WebViewMessage::ownCopyOf(const WebViewMessage& other)
{
    // One buffer for all of it, sized first, so nothing moves while it fills.
    std::size_t total = other.scheme.size() + other.path.size();
    for (const auto& [key, value] : other.args)
        total += key.size() + value.size();
    WebViewArgs copied = other.args;
    clear();
    reserveText(total);
    scheme = own(other.scheme);
    path = own(other.path);
    args = std::move(copied);
    for (std::size_t i = 0; i < args.m_size; ++i) {
        auto& [key, value] = args.data()[i];
        key = own(key);
        value = own(value);
    }
}

std::string_view WebViewMessage::own(std::string_view text)
{
    // Room was made by the caller: appending moves nothing.
    std::size_t at = m_text.size();
    m_text.append(text);
    return std::string_view(m_text).substr(at);
}

template<typename F>
void WebViewMessage::forEachView(F&& visit)
{
    visit(scheme);
    visit(path);
    visit(m_pending[0]);
    visit(m_pending[1]);
    for (std::size_t i = 0; i < args.m_size; ++i) {
        visit(args.data()[i].first);
        visit(args.data()[i].second);
    }
}

void WebViewMessage::reserveText(std::size_t n)
{
    if (m_text.size() + n <= m_text.capacity())
        return;
    std::string grown;
    grown.reserve(std::max(m_text.capacity() * 2, m_text.size() + n));
    grown.append(m_text);
    const char* from = m_text.data();
    const char* fromEnd = from + m_text.size();
    forEachView([&](std::string_view& view) {
        // Only views of the old buffer move; the rest view the address.
        if (!view.empty() && std::less_equal<const char*>()(from, view.data())
            && std::less_equal<const char*>()(view.data() + view.size(), fromEnd))
            view = std::string_view(grown.data() + (view.data() - from), view.size());
    });
    // A heap buffer keeps its place when the strings are swapped.
    m_text.swap(grown);
}

void WebViewMessage::decodeCopy(std::string_view raw, std::string_view& slot)
{
    // Decoded bytes are never more than the raw text; only a repair of broken UTF-8 (rare)
    // lengthens them, and that goes through a copy of its own.
    reserveText(raw.size());
    std::size_t start = m_text.size();
    if (appendDecodedBytes(raw, m_text)) {
        slot = std::string_view(m_text).substr(start);
        return;
    }
    std::string fixed = repaired(std::string_view(m_text).substr(start));
    m_text.resize(start);
    reserveText(fixed.size());
    slot = own(fixed);
}

void WebViewMessage::put(std::string_view key, std::string_view value)
{
    if (args.empty())
        return args.insert(0, key, value);
    bool found = false;
    std::size_t at = args.position(key, &found);
    if (!found)
        return args.insert(at, key, value);
    // A repeated key: the values joined, in a copy of their own.
    std::string_view old = args.data()[at].second;
    std::string joined;
    joined.reserve(old.size() + 1 + value.size());
    joined.append(old).append(1, ',').append(value);
    reserveText(joined.size());
    args.data()[at].second = own(joined);
}

bool parseWebViewMessage(std::string_view url, WebViewMessage& message)
{
    // 1. The scheme separator: the first of the three forms that occurs at all.
    Separator first = firstSeparator(url);
    if (first.at == std::string_view::npos)
        return false;
    std::string_view sep = first.text;
    std::size_t at = first.at;

    message.clear();
    message.scheme = url.substr(0, at);

    // 2. rest: everything after it, with any further separators dropped. Usually there are
    // none, and rest stays a view of the address: the reading stops at a ":", and only then
    // is rest looked at for the separator and read again.
    std::string_view rest = url.substr(at + sep.size());
    if (message.readCommand(rest, true))
        return true;
    bool joined = containsSeparator(rest, sep);
    message.clear();
    message.scheme = url.substr(0, at);
    if (joined) {
        joinPieces(rest, sep, message.m_joined);
        rest = message.m_joined;
    }
    message.readCommand(rest, false);
    return true;
}

bool WebViewMessage::readCommand(std::string_view rest, bool stopAtColon)
{
    // 3. The path: up to the first "?", trailing "/" removed, then decoded. Plain loops
    // throughout: library searches cost a call each on texts this short.
    const char* p = rest.data();
    const char* end = p + rest.size();
    // The scans note on the way whether a piece has anything to decode.
    const char* q = p;
    bool pathPlain = true;
    // Eight at a time while none of them means anything, as through most of a path.
    while (end - q >= 8) {
        unsigned char any = 0;
        for (int i = 0; i < 8; ++i)
            any |= charKind(q[i]);
        if (any != kOther)
            break;
        q += 8;
    }
    for (; q != end; ++q) {
        unsigned char kind = charKind(*q);
        if (kind == kOther)
            continue;
        if (kind == kQuestion)
            break;
        if (kind == kColon && stopAtColon)
            return false;
        pathPlain &= kind != kEncoded;
    }
    const char* pathEnd = q;
    while (pathEnd != p && pathEnd[-1] == '/')
        --pathEnd;
    decodeInto(std::string_view(p, std::size_t(pathEnd - p)), path, pathPlain);

    // 4. Arguments: only the piece between the first and the second "?".
    if (q == end)
        return true;
    const char* pair = q + 1;
    while (true) {
        const char* eq = nullptr;  // the first "=" of the pair
        const char* eq2 = nullptr; // a further one, where the value ends
        const char* c = pair;
        bool keyPlain = true;
        bool valuePlain = true;
        for (; c != end; ++c) {
            unsigned char kind = charKind(*c);
            if (kind == kOther)
                continue;
            if (kind == kQuestion || kind == kAmpersand)
                break;
            if (kind == kEquals) {
                if (!eq)
                    eq = c;
                else if (!eq2)
                    eq2 = c;
            } else if (kind == kEncoded) {
                (eq ? valuePlain : keyPlain) = false;
            } else if (kind == kColon && stopAtColon) {
                return false;
            }
        }
        if (eq) {
            const char* valueEnd = eq2 ? eq2 : c;
            decodeInto(std::string_view(pair, std::size_t(eq - pair)), m_pending[0], keyPlain);
            decodeInto(std::string_view(eq + 1, std::size_t(valueEnd - eq - 1)), m_pending[1], valuePlain);
            put(m_pending[0], m_pending[1]);
        }
        if (c == end || *c == '?')
            break;
        pair = c + 1;
    }
    m_pending[0] = {};
    m_pending[1] = {};
    return true;
}

std::optional<WebViewMessage> parseWebViewMessage(std::string_view url)
{
    WebViewMessage message;
    if (!parseWebViewMessage(url, message))
        return std::nullopt;
    // The move makes it own its text.
    return std::optional<WebViewMessage>(std::move(message));
}

} // namespace sdk
