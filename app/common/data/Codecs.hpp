#pragma once

#include "engine/ui/Sprite.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

// Byte encodings of text. Texts in the app are UTF-8.
enum class TextEncoding {
    UTF8,
    Unicode,          // UTF-16, little-endian
    BigEndianUnicode, // UTF-16, big-endian
    ASCII,            // characters beyond 7 bits become '?'
    Latin1,           // ISO-8859-1; characters beyond 8 bits become '?'
};

// The text and picture codecs behind Util's helpers.
namespace codecs {

// Bytes of a UTF-8 text in an encoding; a byte that starts no valid sequence counts as U+FFFD.
std::string encodeText(std::string_view text, TextEncoding encoding);
// UTF-8 text of bytes in an encoding; bytes that do not decode read as U+FFFD ('?' for ASCII).
std::string decodeText(std::string_view bytes, TextEncoding encoding);
// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view units);

// Standard Base64 with padding.
std::string encodeBase64(std::string_view bytes);
// The reverse. White space is skipped; throws std::invalid_argument when the text is not Base64.
std::string decodeBase64(std::string_view text);

// A data address "<prefix>,<Base64 of a PNG or JPEG>" decoded into a sprite over the whole
// picture. Throws std::invalid_argument when there is no "," or the bytes are not a picture.
std::shared_ptr<engine::Sprite> pictureFromDataAddress(std::string_view address);

} // namespace codecs

} // namespace vantrel
