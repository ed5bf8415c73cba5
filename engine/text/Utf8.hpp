#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// How much of a broken sequence one U+FFFD stands for.
enum class Utf8Repair {
    EachByte,       // every byte that starts no well-formed sequence
    MaximalSubpart, // the longest prefix that could still have become one, as URL decoding does
};

// One step through UTF-8 bytes. A broken sequence reads as U+FFFD with valid false, and
// length is then how many bytes that one U+FFFD replaces under the rule (at least 1).
struct Utf8Char {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

// The sequence that starts at s[i] (i < s.size()).
inline Utf8Char readUtf8(std::string_view s, std::size_t i, Utf8Repair rule)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return {kReplacementCharacter, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size() || byte(i + k) < low || byte(i + k) > high)
            return {kReplacementCharacter, rule == Utf8Repair::EachByte ? 1 : k, false};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {cp, length, true};
}

// Appends the UTF-8 bytes of one code point.
inline void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether the bytes are well-formed UTF-8 throughout.
bool isUtf8(std::string_view bytes);

// Appends bytes, each broken sequence becoming one U+FFFD under the rule.
void appendUtf8Repaired(std::string& out, std::string_view bytes, Utf8Repair rule);

} // namespace engine
