/*
 * Keeps one Ed25519 key pair in a file and signs messages with it. storeSigningKey() reads the
 * file, checks that its two halves belong together and otherwise moves it aside and writes a new
 * pair; the result carries both halves as raw bytes. sign() works on those bytes alone, and the
 * Base64 methods only wrap raw results as text. Several processes may start on the same folder at
 * once, so creating the file can be lost to another process, and the loop then reads that one's
 * pair.
 */
#include "sdk/store/StoreSigningKey.hpp"

#include "engine/files/DataFile.hpp"
#include "engine/files/SetAside.hpp"
#include "engine/prefs/SecretBox.hpp"

#include <sodium.h>

#include <stdexcept>

namespace sdk {

namespace {

// The header states these sizes as plain numbers so that it needs no libsodium; a mismatch stops
// the build here.
static_assert(StoreSigningKey::kPublicKeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(StoreSigningKey::kSecretKeySize == crypto_sign_SECRETKEYBYTES);
static_assert(StoreSigningKey::kSignatureSize == crypto_sign_BYTES);

const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string base64(std::string_view raw)
{
    // The length libsodium gives includes the final NUL: a 64-byte signature needs 88 characters
    // and so 89 bytes, cut back to 88 below.
    std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes(raw), raw.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

// "" when the bytes are a whole key pair; otherwise what is wrong with them.
std::string damageOf(const std::string& secretKey)
{
    // Must come first: the calls below read 32 bytes of seed and compare 64 bytes without knowing
    // the string's length.
    if (secretKey.size() != StoreSigningKey::kSecretKeySize)
        return "wrong size: " + std::to_string(secretKey.size()) + " bytes";
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    // The first 32 bytes are the seed. Deriving the pair from it again must give the same 64
    // bytes, or the stored public half is not the seed's.
    crypto_sign_seed_keypair(publicKey, secret, bytes(secretKey));
    bool whole = sodium_memcmp(secret, secretKey.data(), sizeof secret) == 0;
    // The derived secret is wiped from the stack before returning, whether it matched or not.
    sodium_memzero(secret, sizeof secret);
    return whole ? "" : "the public half does not belong to the seed";
}

// Written whole under a name of its own and then given the file's name, so the file is either
// absent or whole, and a second process creating it at the same time cannot replace it.
// Returns false when another process got there first.
bool createKeyFile(const std::filesystem::path& file, const std::string& secretKey)
{
    engine::FileWrite written = engine::writeFileWhole(file, secretKey, engine::Existing::Keep);
    if (written.outcome == engine::FileWrite::Outcome::Failed)
        throw std::runtime_error(std::string("store signing key cannot be ")
            + (written.failedWhileWriting() ? "written: " : "created: ") + file.string());
    // False is no failure: Existing::Keep left a file in place that was already there.
    return written.outcome == engine::FileWrite::Outcome::Written;
}

StoreSigningKey fromSecret(std::string secretKey)
{
    StoreSigningKey key;
    // The public key is the part after the 32-byte seed. It is copied out before the move below
    // empties secretKey.
    key.publicKey = secretKey.substr(crypto_sign_SEEDBYTES);
    key.secretKey = std::move(secretKey);
    return key;
}

} // namespace

std::string StoreSigningKey::sign(std::string_view message) const
{
    // A default-constructed key has an empty secret, and libsodium would read 64 bytes from it
    // regardless.
    if (secretKey.size() != kSecretKeySize)
        throw std::logic_error("no store signing key");
    std::string signature(kSignatureSize, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message), message.size(),
        bytes(secretKey));
    return signature;
}

std::string StoreSigningKey::signBase64(std::string_view message) const
{
    return base64(sign(message));
}

std::string StoreSigningKey::publicKeyBase64() const
{
    return base64(publicKey);
}

StoreSigningKey storeSigningKey(const std::filesystem::path& folder)
{
    engine::initSodium();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / StoreSigningKey::kFileName;
    std::optional<engine::SetAsideFile> setAside;
    // Each pass returns, or changes what the next one finds. At worst a damaged file is moved away
    // in the first, another process creates its own in the second, and the third reads that.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (std::optional<std::string> content = engine::readDataFile(file, "store signing key", engine::Links::Refuse)) {
            std::string damage = damageOf(*content);
            if (damage.empty()) {
                StoreSigningKey key = fromSecret(std::move(*content));
                key.setAside = setAside;
                return key;
            }
            // Kept outside the loop, so the caller learns of the damage even when the pair
            // returned comes from a later pass.
            setAside = engine::SetAsideFile{file, engine::moveAside(file, StoreSigningKey::kDamagedSuffix), damage};
            continue;
        }
        std::string secret(StoreSigningKey::kSecretKeySize, '\0');
        unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
        crypto_sign_keypair(publicKey, reinterpret_cast<unsigned char*>(secret.data()));
        if (createKeyFile(file, secret)) {
            StoreSigningKey key = fromSecret(std::move(secret));
            key.setAside = setAside;
            return key;
        }
        // Another process made it first: its pair is the one to use.
    }
    throw std::runtime_error("store signing key cannot be settled: " + file.string());
}

} // namespace sdk
