/*
 * Builds a random UUID: sixteen bytes from getrandom, with the version and variant bits forced,
 * spelled as hexadecimal.
 */
#include "engine/Uuid.hpp"

#include <array>
#include <cerrno>
#include <stdexcept>

#include <sys/random.h>

namespace engine {

std::string randomUuid()
{
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    // A call may give fewer bytes than asked for, so each round goes on after the part already
    // filled.
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("no random bytes");
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 dashes fill
        // the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0f];
    }
    return out;
}

} // namespace engine
