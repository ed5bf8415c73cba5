#pragma once

namespace engine {

// Which letters a hex digit may be written in.
enum class HexCase { Either, Lower };

// The value of a hex digit, 0 to 15; -1 for any other character, and for 'A' to 'F' when only
// lower case is taken.
constexpr int hexDigitValue(char c, HexCase letters = HexCase::Either)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (letters == HexCase::Either && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace engine
