#include "sdk/device/AdvertisingIdFile.hpp"
#include "engine/Uuid.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sdk {

namespace {

[[noreturn]] void failErrno(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads the whole file; false when it does not exist.
bool readFile(const std::filesystem::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) && !ec)
            return false;
        throw std::runtime_error("cannot read " + path.string());
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    return true;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Writes the id to a private temporary file and links it into place, so a reader never sees
// a half-written id and an id another process stored first is never replaced.
// False when one was already there.
bool storeIfAbsent(const std::filesystem::path& dir, const std::filesystem::path& target, const std::string& id)
{
    std::string pattern = (dir / ".advertising_id.XXXXXX").string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        failErrno("cannot create a file in " + dir.string());
    std::string content = id + "\n";
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0
        && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
    int savedErrno = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(pattern.c_str());
        errno = savedErrno;
        failErrno("cannot write " + pattern);
    }
    int linked = ::link(pattern.c_str(), target.c_str());
    savedErrno = errno;
    ::unlink(pattern.c_str());
    if (linked == 0)
        return true;
    if (savedErrno == EEXIST)
        return false;
    errno = savedErrno;
    failErrno("cannot store " + target.string());
}

} // namespace

AdvertisingIdFile::AdvertisingIdFile(std::filesystem::path dataDir, std::string fileName)
    : m_dataDir(std::move(dataDir))
    , m_fileName(std::move(fileName))
{
}

std::string AdvertisingIdFile::loadOrCreate() const
{
    std::error_code ec;
    std::filesystem::create_directories(m_dataDir, ec);
    if (ec)
        throw std::runtime_error("cannot create " + m_dataDir.string() + ": " + ec.message());

    const std::filesystem::path target = path();
    // Twice at most: a file that another process stores between our read and our write is
    // read on the second round.
    for (int round = 0; round < 2; ++round) {
        std::string stored;
        if (readFile(target, stored)) {
            std::string id = trimmed(stored);
            if (isUuid(id))
                return id;
            // Kept aside rather than destroyed, then replaced by a fresh id.
            std::filesystem::rename(target, m_dataDir / (m_fileName + ".unreadable"), ec);
            if (ec)
                throw std::runtime_error("cannot move aside " + target.string() + ": " + ec.message());
        }
        std::string id = randomUuid();
        if (storeIfAbsent(m_dataDir, target, id))
            return id;
    }
    throw std::runtime_error("advertising id file keeps changing: " + target.string());
}

std::string AdvertisingIdFile::randomUuid()
{
    return engine::randomUuid();
}

bool AdvertisingIdFile::isUuid(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace sdk
