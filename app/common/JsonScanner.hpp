#pragma once

#include <string>
#include <string_view>
#include <deque>

namespace vantrel {

// A one-pass reader of JSON text (RFC 8259) for documents too large to build a general tree
// of first. The caller walks the document in order and says what it expects; anything it
// does not want it skips, and skipped parts are still checked. Malformed text throws
// SyntaxError. Bytes that are not UTF-8, and escaped lone surrogates, read as U+FFFD.
class JsonScanner {
public:
    struct SyntaxError {};

    // A UTF-8 byte order mark before the text is allowed.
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
    template<typename F>
    void object(F&& onMember)
    {
        expect('{');
        enter();
        if (!tryConsume('}')) {
            // One key buffer per depth, kept across objects: no allocation per row.
            if (m_keys.size() < static_cast<std::size_t>(m_depth))
                m_keys.resize(static_cast<std::size_t>(m_depth));
            std::string& key = m_keys[static_cast<std::size_t>(m_depth) - 1];
            do {
                skipSpace();
                readString(key);
                expect(':');
                onMember(static_cast<const std::string&>(key));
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
        // Most texts are plain ASCII without escapes: take them in one piece.
        const char* start = m_p + 1;
        const char* p = plainRun(start, m_end);
        out.assign(start, p);
        if (p < m_end && *p == '"') {
            m_p = p + 1;
            return;
        }
        m_p = p;
        readStringRest(out);
    }
    // How far the reader has come, in bytes from the start of the text (a byte order mark
    // included): after a SyntaxError, about where the fault is.
    std::size_t offset() const { return std::size_t(m_p - m_begin); }

    // A number's text as written, checked against the JSON grammar.
    void readNumber(std::string& out);
    void skipValue();

private:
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
    void enter();
    void readStringRest(std::string& out);
    void leave() { --m_depth; }
    void literal(std::string_view word);
    unsigned hex4();
    void readEscape(std::string& out);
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
