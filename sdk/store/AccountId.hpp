#pragma once

#include <string>
#include <string_view>

namespace sdk {

// The account id a purchase carries for its player (Google Play's obfuscated account id): the
// lower-case hex SHA-256 of the player's id, 64 characters, the most the store takes. One-way,
// so the store never learns the player's id; the game server hashes the uid of a credit
// request the same way and credits a purchase only to the player whose hash it carries.
std::string obfuscatedAccountId(std::string_view playerId);

} // namespace sdk
