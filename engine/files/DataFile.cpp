/*
 * Reads, writes and renames whole data files with direct POSIX calls. A write passes from
 * createBeside through writeAll and fsync to a rename or placeIfFree, and syncFolderOf comes last,
 * because the new name has to exist before flushing its folder can keep it. The lower functions
 * hand back an errno value; readDataFile, writeNewFile, moveIntoPlace and databaseFileAt turn it
 * into exceptions, except where a missing file or a taken name is an ordinary answer. No state is
 * kept between calls.
 */
#include "engine/files/DataFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

} // namespace

std::optional<std::string> readDataFile(const fs::path& file, std::string_view what, Links links)
{
    auto unreadable = [&](int error) {
        throw std::runtime_error(std::string(what) + " cannot be read: " + file.string() + ": " + std::strerror(error));
    };
    // With O_NOFOLLOW a link as the last part of the path fails with ELOOP, so a refused link
    // throws instead of passing for a missing file.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        unreadable(errno);
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, since close may overwrite errno.
            int error = errno;
            ::close(fd);
            unreadable(error); // a folder in the file's place ends here
        }
        // End of file. An empty file thus gives an empty string, not nullopt.
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool writeAll(int fd, std::string_view bytes, WriteCall write)
{
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // a write that takes nothing would take nothing forever
            return false;
        }
        // After a short write only the rest is offered again: if 4 of 10 bytes were taken, the
        // next call gets the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int createBeside(const fs::path& file, std::string_view ending, std::string& temp)
{
    temp = file.string() + std::string(ending) + "XXXXXX";
    // mkostemp overwrites the six X's in place, so temp then holds the real name.
    return ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
}

FileWrite writeFileWhole(const fs::path& file, std::string_view bytes, Existing existing, WriteCall write)
{
    using Outcome = FileWrite::Outcome;
    using Step = FileWrite::Step;
    // Beside the file, so that the rename stays on one file system.
    std::string temp;
    int fd = createBeside(file, ".tmp-", temp);
    if (fd < 0)
        return {Outcome::Failed, Step::Create, errno};
    std::optional<Step> failed;
    if (!writeAll(fd, bytes, write))
        failed = Step::Write;
    else if (::fsync(fd) != 0)
        failed = Step::Flush;
    // Taken before close and unlink, which may change errno.
    int error = failed ? errno : 0;
    // A failed close counts as a failed flush, but never hides an earlier error.
    if (::close(fd) != 0 && !failed) {
        failed = Step::Flush;
        error = errno;
    }
    if (!failed) {
        // placeIfFree flushes the folder itself; the replacing branch has to do so separately.
        if (existing == Existing::Keep)
            error = placeIfFree(temp, file);
        else if (::rename(temp.c_str(), file.c_str()) == 0)
            syncFolderOf(file);
        else
            error = errno;
        if (error == 0)
            return {};
        failed = Step::Place;
    }
    ::unlink(temp.c_str());
    // EEXIST means a taken name only in the placing step; anything else is reported as a failure
    // with its step.
    if (*failed == Step::Place && existing == Existing::Keep && error == EEXIST)
        return {Outcome::Taken};
    return {Outcome::Failed, *failed, error};
}

bool writeNewFile(const fs::path& file, std::string_view bytes)
{
    FileWrite written = writeFileWhole(file, bytes, Existing::Keep);
    if (written.outcome == FileWrite::Outcome::Failed)
        fail(written.failedWhileWriting() ? "cannot write" : "cannot create", file, written.error);
    return written.outcome == FileWrite::Outcome::Written;
}

int placeIfFree(const fs::path& from, const fs::path& to)
{
    // The kernel checks the name and renames in one step, so no other process can take the name in
    // between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // A file system without the flag: a hard link fails on an existing name just the same.
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        ::unlink(from.c_str());
    }
    syncFolderOf(to);
    return 0;
}

bool moveIntoPlace(const fs::path& from, const fs::path& to)
{
    int error = placeIfFree(from, to);
    if (error != 0 && error != EEXIST)
        fail("cannot move " + from.string() + " to", to, error);
    // False means the name is taken, which lets moveAside go on to its next number.
    return error == 0;
}

void syncFolderOf(const fs::path& file)
{
    fs::path folder = file.parent_path();
    // A bare file name has an empty parent path, which stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

DatabaseFile databaseFileAt(const fs::path& file, std::string_view what)
{
    auto fail = [&](const char* how, int error) {
        throw std::runtime_error(std::string(what) + " cannot be " + how + ": " + file.string() + ": "
            + std::strerror(error));
    };
    // Opening for writing too makes a read-only file or a folder throw here; without O_CREAT a
    // missing file stays missing.
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return DatabaseFile::Missing;
        fail("opened", errno);
    }
    struct stat st {};
    int rc = ::fstat(fd, &st);
    int error = errno;
    ::close(fd);
    if (rc != 0)
        fail("read", error);
    return st.st_size == 0 ? DatabaseFile::Empty : DatabaseFile::Present;
}

std::string emptyDatabaseDamage(const fs::path& file)
{
    std::error_code ec;
    // The error_code form does not throw, so a missing log reads the same as an empty one.
    std::uintmax_t logSize = fs::file_size(file.string() + "-wal", ec);
    if (ec || logSize == 0)
        return "empty file";
    return "empty file beside a log of " + std::to_string(logSize) + " bytes";
}

} // namespace engine
