#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

// Makes libsodium ready once per process; throws std::runtime_error when it cannot be.
void initSodium();

// Seals short texts under the device key with XChaCha20-Poly1305. The name a text is stored
// under is bound as additional data, so a sealed value copied to another name does not open.
class SecretBox {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 24;
    static constexpr std::size_t kTagSize = 16;

    // A key file that is there but cannot be a key: not exactly kKeySize bytes.
    struct DamagedKey : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Loads the key file, or creates it (mode 0600, atomically) when it is missing. Throws
    // DamagedKey for a file of the wrong size, std::runtime_error when it cannot read or create one.
    explicit SecretBox(const std::filesystem::path& keyFile);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // A fresh random nonce followed by the ciphertext and its tag.
    std::string seal(std::string_view plain, std::string_view name) const;
    // Empty when the bytes were not sealed by this key under this name.
    std::optional<std::string> open(std::string_view sealed, std::string_view name) const;

private:
    unsigned char* m_key = nullptr; // sodium_malloc'd: locked, guarded, wiped on free
};

} // namespace engine
