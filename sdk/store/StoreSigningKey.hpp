#pragma once

#include "engine/files/SetAside.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sdk {

// The Ed25519 key pair the sandbox store signs its purchase records with, as Google Play signs
// the purchase JSON with the app's licence key. A game server is given the public half.
struct StoreSigningKey {
    static constexpr std::size_t kPublicKeySize = 32;
    static constexpr std::size_t kSecretKeySize = 64; // the seed followed by the public key
    static constexpr std::size_t kSignatureSize = 64;
    static constexpr const char* kFileName = "signing.key";
    static constexpr const char* kDamagedSuffix = ".damaged";

    std::string publicKey; // raw bytes
    std::string secretKey; // raw bytes
    // The damaged key file found at loading, where it was put and what was wrong with it; a
    // new pair replaced it. The caller reports it: a purchase signed with the old key no
    // longer verifies.
    std::optional<engine::SetAsideFile> setAside;

    // The detached signature of message, raw bytes.
    std::string sign(std::string_view message) const;
    // The same, in standard Base64 with padding, as the "signature" of a receipt.
    std::string signBase64(std::string_view message) const;
    std::string publicKeyBase64() const;
};

// Loads "<folder>/signing.key" or creates it (mode 0600, atomically, with the folder) when it is
// missing. A file that is not a key pair (wrong size, halves that do not match) is set aside
// under "signing.key.damaged" (then ".2", ...) and a new pair made; it is never overwritten.
// Throws std::runtime_error naming the file when it cannot read (no permission, a folder in its
// place), move or create it; a file that cannot be read is left as it is.
StoreSigningKey storeSigningKey(const std::filesystem::path& folder);

} // namespace sdk
