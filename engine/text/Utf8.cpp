/*
 * Checks and repairs UTF-8 text by stepping through it with readUtf8, while ASCII bytes take a
 * shorter path.
 */
#include "engine/text/Utf8.hpp"

namespace engine {

bool isUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        Utf8Char c = readUtf8(bytes, i, Utf8Repair::EachByte);
        if (!c.valid)
            return false;
        i += c.length;
    }
    return true;
}

void appendUtf8Repaired(std::string& out, std::string_view bytes, Utf8Repair rule)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out += bytes[i++];
            continue;
        }
        Utf8Char c = readUtf8(bytes, i, rule);
        if (c.valid)
            out.append(bytes.substr(i, c.length));
        else
            out += "\xEF\xBF\xBD";
        // A broken sequence still advances by at least 1. E2 82 41 becomes two U+FFFD and an A
        // under EachByte, one and an A under MaximalSubpart.
        i += c.length;
    }
}

} // namespace engine
