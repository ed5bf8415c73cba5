#include "app/common/data/Codecs.hpp"

#include "engine/text/Utf8.hpp"

#include <cstdint>
#include <stdexcept>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace vantrel::codecs {

namespace {

using engine::appendUtf8;
constexpr char32_t kReplacement = engine::kReplacementCharacter;

// Code points of UTF-8 bytes; a byte that starts no valid sequence gives U+FFFD.
template<typename F>
void forEachCodePoint(std::string_view bytes, F&& emit)
{
    for (std::size_t i = 0; i < bytes.size();) {
        engine::Utf8Char c = engine::readUtf8(bytes, i, engine::Utf8Repair::EachByte);
        emit(c.codePoint);
        i += c.length;
    }
}

void appendUtf16Unit(std::string& out, char16_t unit, bool bigEndian)
{
    char lo = static_cast<char>(unit & 0xFF);
    char hi = static_cast<char>(unit >> 8);
    if (bigEndian) {
        out += hi;
        out += lo;
    } else {
        out += lo;
        out += hi;
    }
}

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
template<typename Next>
std::string utf16ToUtf8(std::size_t count, Next&& unitAt)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// --- Text encodings ----------------------------------------------------------------------

std::string encodeText(std::string_view text, TextEncoding encoding)
{
    std::string out;
    switch (encoding) {
    case TextEncoding::UTF8:
        forEachCodePoint(text, [&](char32_t cp) { appendUtf8(out, cp); });
        break;
    case TextEncoding::Unicode:
    case TextEncoding::BigEndianUnicode: {
        bool bigEndian = encoding == TextEncoding::BigEndianUnicode;
        forEachCodePoint(text, [&](char32_t cp) {
            if (cp >= 0x10000) {
                cp -= 0x10000;
                appendUtf16Unit(out, char16_t(0xD800 + (cp >> 10)), bigEndian);
                appendUtf16Unit(out, char16_t(0xDC00 + (cp & 0x3FF)), bigEndian);
            } else {
                appendUtf16Unit(out, char16_t(cp), bigEndian);
            }
        });
        break;
    }
    case TextEncoding::ASCII:
        forEachCodePoint(text, [&](char32_t cp) { out += cp < 0x80 ? static_cast<char>(cp) : '?'; });
        break;
    case TextEncoding::Latin1:
        forEachCodePoint(text, [&](char32_t cp) { out += cp < 0x100 ? static_cast<char>(cp) : '?'; });
        break;
    }
    return out;
}

std::string decodeText(std::string_view bytes, TextEncoding encoding)
{
    std::string out;
    switch (encoding) {
    case TextEncoding::UTF8:
        forEachCodePoint(bytes, [&](char32_t cp) { appendUtf8(out, cp); });
        return out;
    case TextEncoding::Unicode:
    case TextEncoding::BigEndianUnicode: {
        bool bigEndian = encoding == TextEncoding::BigEndianUnicode;
        auto unitAt = [&](std::size_t i) {
            auto b0 = static_cast<unsigned char>(bytes[2 * i]);
            auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
            return bigEndian ? char32_t((b0 << 8) | b1) : char32_t((b1 << 8) | b0);
        };
        out = utf16ToUtf8(bytes.size() / 2, unitAt);
        if (bytes.size() % 2 != 0)
            appendUtf8(out, kReplacement); // a half code unit at the end
        return out;
    }
    case TextEncoding::ASCII:
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return out;
    case TextEncoding::Latin1:
        for (char c : bytes)
            appendUtf8(out, static_cast<unsigned char>(c));
        return out;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view units)
{
    return utf16ToUtf8(units.size(), [&](std::size_t i) { return char32_t(units[i]); });
}

// --- Base64 ------------------------------------------------------------------------------

std::string encodeBase64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t(byte(i)) << 16) | (uint32_t(byte(i + 1)) << 8) | byte(i + 2);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += kBase64Alphabet[(v >> 6) & 0x3F];
        out += kBase64Alphabet[v & 0x3F];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = uint32_t(byte(i)) << 16;
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(byte(i)) << 16) | (uint32_t(byte(i + 1)) << 8);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += kBase64Alphabet[(v >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

std::string decodeBase64(std::string_view text)
{
    std::string symbols;
    symbols.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            symbols += c;
    if (symbols.size() % 4 != 0)
        throw std::invalid_argument("Base64 text has a length that is not a multiple of 4");
    std::size_t padding = 0;
    if (!symbols.empty() && symbols.back() == '=')
        padding = symbols.size() >= 2 && symbols[symbols.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(symbols.size() / 4 * 3);
    for (std::size_t i = 0; i < symbols.size(); i += 4) {
        bool last = i + 4 == symbols.size();
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = symbols[i + k];
            int value = 0;
            if (c == '=' && last && k >= 4 - padding) {
                value = 0;
            } else {
                value = base64Value(c);
                if (value < 0)
                    throw std::invalid_argument("Base64 text holds a character outside its alphabet");
            }
            v = (v << 6) | uint32_t(value);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (!last || padding < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (!last || padding < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

// --- Pictures ----------------------------------------------------------------------------

std::shared_ptr<engine::Sprite> pictureFromDataAddress(std::string_view address)
{
    std::size_t comma = address.find(',');
    if (comma == std::string::npos)
        throw std::invalid_argument("a data address needs a \",\" before its Base64 part");
    std::string bytes = decodeBase64(address.substr(comma + 1));
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::invalid_argument("picture too large");
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
        static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!pixels)
        throw std::invalid_argument(std::string("not a PNG or JPEG picture: ") + stbi_failure_reason());
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = "SpriteFromBase64";
    sprite->width = width;
    sprite->height = height;
    sprite->rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    return sprite;
}

} // namespace vantrel::codecs
