#include "engine/files/SetAside.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace engine {

namespace fs = std::filesystem;

namespace {

// Far more than any device will ever collect; only stops a loop on a folder that refuses
// every name.
constexpr int kMaxAsideNumber = 10000;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

fs::path asideName(const fs::path& file, std::string_view suffix, int number)
{
    fs::path name = file;
    name += std::string(suffix);
    if (number > 1)
        name += "." + std::to_string(number);
    return name;
}

fs::path withEnding(const fs::path& path, const std::string& ending)
{
    fs::path out = path;
    out += ending;
    return out;
}

bool pathTaken(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// rename() that fails with EEXIST instead of replacing the target.
int renameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

void syncFolder(const fs::path& file)
{
    fs::path folder = file.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

fs::path moveAside(const fs::path& file, std::string_view suffix, const std::vector<std::string>& companions)
{
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        fs::path aside = asideName(file, suffix, number);
        bool taken = pathTaken(aside);
        for (const std::string& ending : companions)
            taken = taken || pathTaken(withEnding(aside, ending));
        if (taken)
            continue;
        if (int error = renameNoReplace(file, aside)) {
            if (error == EEXIST)
                continue; // taken between the look and the move
            fail("cannot move aside", file, error);
        }
        // The companions go with it: a database's log must never meet a fresh database.
        for (const std::string& ending : companions) {
            fs::path from = withEnding(file, ending);
            if (!pathTaken(from))
                continue;
            if (int error = renameNoReplace(from, withEnding(aside, ending)))
                fail("cannot move aside", from, error);
        }
        syncFolder(file);
        return aside;
    }
    throw std::runtime_error("no free name to move aside " + file.string());
}

fs::path copyAside(const fs::path& file, std::string_view bytes, std::string_view suffix)
{
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        fs::path aside = asideName(file, suffix, number);
        int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail("cannot keep a copy of", file, errno);
        }
        bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
        int error = written ? 0 : errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            // A partial copy is worth nothing; the original is still where it was.
            ::unlink(aside.c_str());
            fail("cannot write a copy of", file, error);
        }
        syncFolder(aside);
        return aside;
    }
    throw std::runtime_error("no free name for a copy of " + file.string());
}

} // namespace engine
