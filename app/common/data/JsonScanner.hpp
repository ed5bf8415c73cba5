#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantrel {

// A one-pass reader of JSON text (RFC 8259) for documents too large to build a general tree
// of first. The caller walks the document in order and says what it expects; anything it
// does not want it skips, and skipped parts are still checked. Malformed text throws
// SyntaxError. Bytes that are not UTF-8, and escaped lone surrogates, read as U+FFFD.
//
// A text that needs no decoding, most of any document, is read as a view into the document.
class JsonScanner {
public:
    struct SyntaxError {};

    // A UTF-8 byte order mark before the text is allowed. The text must outlive the scanner.
    explicit JsonScanner(std::string_view text);

    // The hot loops work on local copies of the position: a char read may alias m_p, and
    // would otherwise make the compiler reload and store it at every byte.
    void skipSpace()
    {
        const char* p = m_p;
        while (p < m_end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        m_p = p;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    // The next significant character, without taking it.
    char peek()
    {
        skipSpace();
        if (m_p == m_end)
            throw SyntaxError{};
        return *m_p;
    }
    bool tryConsume(char c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        if (!tryConsume(c))
            throw SyntaxError{};
    }

    // Calls onMember(key) before each member's value; onMember must read or skip the value.
    // An onMember that takes a std::string_view gets a view that stays valid while the member
    // is read (a key that needed no decoding, as long as the text); else a std::string.
    template<typename F>
    void object(F&& onMember)
    {
        expect('{');
        enter();
        if (!tryConsume('}')) {
            do {
                skipSpace();
                if constexpr (std::is_invocable_v<F&, std::string_view>) {
                    std::string_view key = readKey();
                    expect(':');
                    onMember(key);
                } else {
                    std::string& key = keyBuffer();
                    readString(key);
                    expect(':');
                    onMember(static_cast<const std::string&>(key));
                }
            } while (tryConsume(','));
            expect('}');
        }
        leave();
    }

    // Calls onElement() before each element; onElement must read or skip it.
    template<typename F>
    void array(F&& onElement)
    {
        expect('[');
        enter();
        if (!tryConsume(']')) {
            do
                onElement();
            while (tryConsume(','));
            expect(']');
        }
        leave();
    }

    // A string value into out (replacing its contents).
    void readString(std::string& out)
    {
        if (m_p == m_end || *m_p != '"')
            throw SyntaxError{};
        // Most texts need no decoding: take them in one piece.
        const char* start = m_p + 1;
        const char* p = textRun(start, m_end);
        out.assign(start, p);
        if (p < m_end && *p == '"') {
            m_p = p + 1;
            return;
        }
        m_p = p;
        readStringRest(out);
    }
    // The string value here, decoded: a view into the text when it needed no decoding (see
    // lasts()), else valid until the next value is read.
    std::string_view readText()
    {
        return readTextOr([this]() -> std::string& { return m_scratch; });
    }

    // Whether a text read from this scanner is valid for as long as the document, not only
    // until the next value.
    bool lasts(std::string_view text) const
    {
        auto at = reinterpret_cast<std::uintptr_t>(text.data());
        return at >= reinterpret_cast<std::uintptr_t>(m_begin) && at <= reinterpret_cast<std::uintptr_t>(m_end);
    }

    // How far the reader has come, in bytes from the start of the text (a byte order mark
    // included): after a SyntaxError, about where the fault is.
    std::size_t offset() const { return std::size_t(m_p - m_begin); }

    // A number's text as written, checked against the JSON grammar.
    void readNumber(std::string& out);
    void skipValue();

private:
    // The end of the run of ASCII bytes from p that a string takes as they are: eight at a time
    // while none of them is a quote, a backslash, a control character or above 0x7F.
    static const char* asciiRun(const char* p, const char* end)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHigh = 0x8080808080808080ull;
        while (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            std::uint64_t quote = v ^ (kOnes * '"');
            std::uint64_t slash = v ^ (kOnes * '\\');
            // (x - 0x01..) & ~x & 0x80.. is nonzero exactly when some byte of x is 0, and
            // (x - n..) & ~x & 0x80.. when some byte is below n; v itself has the high bits.
            std::uint64_t hit = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((v - kOnes * 0x20) & ~v) | v;
            if (hit & kHigh)
                break;
            p += 8;
        }
        return plainRun(p, end);
    }
    // The end of the run of bytes from p that a string takes as they are, valid UTF-8 included.
    static const char* textRun(const char* p, const char* end)
    {
        for (;;) {
            p = asciiRun(p, end);
            if (p == end || static_cast<unsigned char>(*p) < 0x80)
                return p;
            std::ptrdiff_t length = utf8SequenceLength(p, end);
            if (length == 0)
                return p;
            p += length;
        }
    }
    // The end of the run of bytes from p that a string takes as they are.
    static const char* plainRun(const char* p, const char* end)
    {
        while (p < end) {
            auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                break;
            ++p;
        }
        return p;
    }
    // The length of the valid UTF-8 sequence at p (lead byte 0x80 or above), or 0.
    static std::ptrdiff_t utf8SequenceLength(const char* p, const char* end);
    // The string value here: a view into the text when it needs no decoding, else decoded
    // into the buffer that buffer() gives (asked for only then).
    template<typename Buffer>
    std::string_view readTextOr(Buffer&& buffer)
    {
        if (m_p == m_end || *m_p != '"')
            throw SyntaxError{};
        const char* start = m_p + 1;
        const char* p = textRun(start, m_end);
        if (p < m_end && *p == '"') {
            m_p = p + 1;
            return {start, std::size_t(p - start)};
        }
        m_p = p;
        return readTextRest(start, buffer());
    }
    void enter();
    std::string& keyBuffer();
    std::string_view readKey();
    std::string_view readTextRest(const char* start, std::string& buffer);
    void readStringRest(std::string& out);
    void leave() { --m_depth; }
    void literal(std::string_view word);
    unsigned hex4();
    void readEscape(std::string& out);
    std::size_t readEscape(char* out);
    void readMultiByte(std::string& out);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    int m_depth = 0;
    std::string m_scratch;
    std::deque<std::string> m_keys; // growing at the end keeps references to outer keys valid
};

// Appends text as a JSON string value: quoted, with quote, backslash and control characters
// escaped; bytes that are not UTF-8 become U+FFFD, so the result is always valid JSON.
void appendJsonString(std::string& out, std::string_view text);

} // namespace vantrel
