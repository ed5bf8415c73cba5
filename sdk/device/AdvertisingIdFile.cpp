#include "sdk/device/AdvertisingIdFile.hpp"
#include "engine/Uuid.hpp"
#include "engine/files/DataFile.hpp"
#include "engine/text/Hex.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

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

// Writes the id whole under a name of its own and then gives it the file's name, so a reader
// never sees a half-written id and an id another process stored first is never replaced.
// False when one was already there.
bool storeIfAbsent(const std::filesystem::path& dir, const std::filesystem::path& target, const std::string& id)
{
    using Step = engine::FileWrite::Step;
    engine::FileWrite written = engine::writeFileWhole(target, id + "\n", engine::Existing::Keep);
    if (written.outcome != engine::FileWrite::Outcome::Failed)
        return written.outcome == engine::FileWrite::Outcome::Written;
    errno = written.error;
    if (written.failedStep == Step::Create)
        failErrno("cannot create a file in " + dir.string());
    if (written.failedStep == Step::Place)
        failErrno("cannot store " + target.string());
    failErrno("cannot write " + target.string());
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
        } else if (engine::hexDigitValue(c, engine::HexCase::Lower) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace sdk
