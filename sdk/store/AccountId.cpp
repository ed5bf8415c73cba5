/*
 * Hashes the id and spells the digest as hex in two stack buffers; libsodium is initialised first,
 * and the returned string drops the hex buffer's terminator.
 */
#include "sdk/store/AccountId.hpp"

#include "engine/prefs/SecretBox.hpp"

#include <sodium.h>

namespace sdk {

std::string obfuscatedAccountId(std::string_view playerId)
{
    engine::initSodium();
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(playerId.data()), playerId.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

} // namespace sdk
