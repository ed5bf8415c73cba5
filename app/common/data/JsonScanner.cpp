#include "app/common/data/JsonScanner.hpp"
#include "engine/text/Hex.hpp"
#include "engine/text/Utf8.hpp"

#include <cstdint>

namespace vantrel {

namespace {

// Deeper documents are refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 256;
using engine::appendUtf8;
constexpr uint32_t kReplacement = engine::kReplacementCharacter;

// The length of the valid UTF-8 sequence at p (lead byte 0x80 or above), or 0.
std::ptrdiff_t sequenceLength(const char* p, const char* end)
{
    engine::Utf8Char c = engine::readUtf8(std::string_view(p, std::size_t(end - p)), 0, engine::Utf8Repair::EachByte);
    return c.valid ? std::ptrdiff_t(c.length) : 0;
}

// The UTF-8 bytes of a code point (not a surrogate) at out; how many.
std::size_t encodeUtf8(char* out, uint32_t cp)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

JsonScanner::JsonScanner(std::string_view text)
    : m_begin(text.data())
    , m_p(text.data())
    , m_end(text.data() + text.size())
{
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        m_p += 3;
}

std::ptrdiff_t JsonScanner::utf8SequenceLength(const char* p, const char* end)
{
    return sequenceLength(p, end);
}

std::string& JsonScanner::keyBuffer()
{
    // One key buffer per depth, kept across objects: no allocation per row.
    if (m_keys.size() < static_cast<std::size_t>(m_depth))
        m_keys.resize(static_cast<std::size_t>(m_depth));
    return m_keys[static_cast<std::size_t>(m_depth) - 1];
}

std::string_view JsonScanner::readKey()
{
    return readTextOr([this]() -> std::string& { return keyBuffer(); });
}

std::string_view JsonScanner::readTextRest(const char* start, std::string& buffer)
{
    buffer.assign(start, m_p);
    readStringRest(buffer);
    return buffer;
}

void JsonScanner::enter()
{
    if (++m_depth > kMaxDepth)
        throw SyntaxError{};
}

void JsonScanner::readStringRest(std::string& out)
{
    for (;;) {
        if (m_p == m_end)
            throw SyntaxError{};
        auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            ++m_p;
            return;
        }
        if (c == '\\')
            readEscape(out);
        else if (c < 0x20)
            throw SyntaxError{};
        else
            readMultiByte(out);
        const char* start = m_p;
        m_p = textRun(start, m_end);
        out.append(start, m_p);
    }
}

void JsonScanner::readNumber(std::string& out)
{
    skipSpace();
    const char* p = m_p;
    auto digit = [&p, this] { return p < m_end && *p >= '0' && *p <= '9'; };
    if (p < m_end && *p == '-')
        ++p;
    if (!digit())
        throw SyntaxError{};
    if (*p == '0')
        ++p;
    else
        while (digit())
            ++p;
    if (p < m_end && *p == '.') {
        ++p;
        if (!digit())
            throw SyntaxError{};
        while (digit())
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (!digit())
            throw SyntaxError{};
        while (digit())
            ++p;
    }
    out.assign(m_p, p);
    m_p = p;
}

void JsonScanner::skipValue()
{
    switch (peek()) {
    case '{':
        object([this](std::string_view) { skipValue(); });
        break;
    case '[':
        array([this] { skipValue(); });
        break;
    case '"':
        readText();
        break;
    case 't':
        literal("true");
        break;
    case 'f':
        literal("false");
        break;
    case 'n':
        literal("null");
        break;
    default:
        readNumber(m_scratch);
        break;
    }
}

void JsonScanner::literal(std::string_view word)
{
    if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
        throw SyntaxError{};
    m_p += word.size();
}

unsigned JsonScanner::hex4()
{
    if (m_end - m_p < 4)
        throw SyntaxError{};
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = engine::hexDigitValue(*m_p++);
        if (digit < 0)
            throw SyntaxError{};
        value = value << 4 | unsigned(digit);
    }
    return value;
}

void JsonScanner::readEscape(std::string& out)
{
    char bytes[4];
    out.append(bytes, readEscape(bytes));
}

std::size_t JsonScanner::readEscape(char* out)
{
    ++m_p; // the backslash
    if (m_p == m_end)
        throw SyntaxError{};
    char c = *m_p++;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        *out = c;
        return 1;
    case 'b':
        *out = '\b';
        return 1;
    case 'f':
        *out = '\f';
        return 1;
    case 'n':
        *out = '\n';
        return 1;
    case 'r':
        *out = '\r';
        return 1;
    case 't':
        *out = '\t';
        return 1;
    case 'u':
        break;
    default:
        throw SyntaxError{};
    }
    uint32_t cp = hex4();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
            const char* save = m_p;
            m_p += 2;
            uint32_t low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF)
                return encodeUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
            m_p = save; // the next escape stands on its own
        }
        cp = kReplacement;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = kReplacement;
    }
    return encodeUtf8(out, cp);
}

void JsonScanner::readMultiByte(std::string& out)
{
    std::ptrdiff_t length = sequenceLength(m_p, m_end);
    if (length == 0) {
        appendUtf8(out, kReplacement);
        ++m_p;
        return;
    }
    out.append(m_p, static_cast<std::size_t>(length));
    m_p += length;
}

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* start = p;
        while (p < end) {
            auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                break;
            ++p;
        }
        out.append(start, p);
        if (p == end)
            break;
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            std::ptrdiff_t length = sequenceLength(p, end);
            if (length == 0) {
                appendUtf8(out, kReplacement);
                ++p;
            } else {
                out.append(p, static_cast<std::size_t>(length));
                p += length;
            }
            continue;
        }
        ++p;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            break;
        }
    }
    out += '"';
}

} // namespace vantrel
