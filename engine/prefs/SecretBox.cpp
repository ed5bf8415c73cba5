/*
 * Encrypts and authenticates texts with libsodium's XChaCha20-Poly1305 under a key kept in a file.
 * The constructor loads that key, or creates it when the file is absent, into memory from
 * libsodium that it then makes read-only. seal() returns nonce, ciphertext and tag as one string
 * bound to a name, and open() gives the text back only under the same key and name.
 */
#include "engine/prefs/SecretBox.hpp"

#include "engine/files/DataFile.hpp"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// seal() and open() compute offsets and buffer sizes from these constants, so a mismatch with
// libsodium has to stop the build.
static_assert(SecretBox::kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(SecretBox::kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(SecretBox::kTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);


// Closes the descriptor on every way out, throws included. Not copyable, because two owners would
// close it twice.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// read() may return less than asked: with 32 bytes wanted and 20 read, the next round asks for 12.
// End of file before `size` bytes is a failure.
bool readAll(int fd, unsigned char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Returns false when the file does not exist.
bool readKey(const std::filesystem::path& keyFile, unsigned char* key)
{
    Fd fd(::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        // Only an absent file leads to a new key. Other failures throw, a symbolic link refused by
        // O_NOFOLLOW among them, since a new key could not open what the old one sealed.
        if (errno == ENOENT)
            return false;
        throw std::runtime_error("device key file cannot be opened: " + keyFile.string());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("device key file is not a regular file: " + keyFile.string());
    if (st.st_size != static_cast<off_t>(SecretBox::kKeySize))
        throw SecretBox::DamagedKey("wrong size: " + std::to_string(st.st_size) + " bytes");
    if (!readAll(fd.get(), key, SecretBox::kKeySize))
        throw std::runtime_error("device key file cannot be read: " + keyFile.string());
    return true;
}

// Written whole under a name of its own and then given the key file's name, so the key file
// is either absent or whole, and a second process creating it at the same time cannot replace
// it. Returns false when another process got there first.
bool createKey(const std::filesystem::path& keyFile, unsigned char* key)
{
    // When this function returns false, `key` holds random bytes that were not stored; the
    // constructor then reads the other process's key over them.
    randombytes_buf(key, SecretBox::kKeySize);
    FileWrite written = writeFileWhole(keyFile,
        std::string_view(reinterpret_cast<const char*>(key), SecretBox::kKeySize), Existing::Keep);
    if (written.outcome == FileWrite::Outcome::Failed)
        throw std::runtime_error(std::string("device key file cannot be ")
            + (written.failedWhileWriting() ? "written: " : "created: ") + keyFile.string());
    return written.outcome == FileWrite::Outcome::Written;
}

} // namespace

void initSodium()
{
    static const int result = sodium_init();
    if (result < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

SecretBox::SecretBox(const std::filesystem::path& keyFile)
{
    initSodium();
    m_key = static_cast<unsigned char*>(sodium_malloc(kKeySize));
    if (!m_key)
        throw std::runtime_error("no memory for the device key");
    try {
        // Read, else create, else read what another process created in between. The throw is
        // reached only if that file is gone again.
        if (!readKey(keyFile, m_key) && !createKey(keyFile, m_key) && !readKey(keyFile, m_key))
            throw std::runtime_error("device key file vanished: " + keyFile.string());
    } catch (...) {
        // The destructor does not run when the constructor throws.
        sodium_free(m_key);
        throw;
    }
    sodium_mprotect_readonly(m_key);
}

SecretBox::~SecretBox()
{
    sodium_free(m_key);
}

std::string SecretBox::seal(std::string_view plain, std::string_view name) const
{
    std::string out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A fresh nonce for each call, so the same text sealed twice gives different strings.
    randombytes_buf(nonce, kNonceSize);
    unsigned long long sealedSize = 0;
    // The name is authenticated but not stored, so open() needs it from its caller.
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceSize, &sealedSize,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(name.data()), name.size(), nullptr, nonce, m_key);
    out.resize(kNonceSize + sealedSize);
    return out;
}

std::optional<std::string> SecretBox::open(std::string_view sealed, std::string_view name) const
{
    // Below 24 + 16 = 40 bytes the subtraction for `plain` would wrap around; exactly 40 is a
    // sealed empty text.
    if (sealed.size() < kNonceSize + kTagSize)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(sealed.size() - kNonceSize - kTagSize, '\0');
    unsigned long long plainSize = 0;
    // Changed bytes, another name and another key all fail alike here.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()),
            &plainSize, nullptr, nonce + kNonceSize, sealed.size() - kNonceSize,
            reinterpret_cast<const unsigned char*>(name.data()), name.size(), nonce, m_key)
        != 0)
        return std::nullopt;
    plain.resize(plainSize);
    return plain;
}

} // namespace engine
