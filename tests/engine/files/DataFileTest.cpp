#include "engine/files/DataFile.hpp"

#include "support/NoReadAccess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::Existing;
using engine::FileWrite;
using Outcome = FileWrite::Outcome;
using Step = FileWrite::Step;

// Stand-ins for write(2).
ssize_t oneByteAtATime(int fd, const void* data, std::size_t size)
{
    // The returned count is the only sign that bytes remain: 10000 bytes need 10000 calls, each
    // starting where the last one stopped.
    return ::write(fd, data, std::min<std::size_t>(size, 1));
}

// Reset before each case, so that a case's first write is always the interrupted one.
thread_local int writeCalls = 0;

ssize_t interruptedEveryOtherCall(int fd, const void* data, std::size_t size)
{
    // Calls 0, 2, 4 and so on fail with EINTR and the ones between take up to 1000 bytes. Content
    // of 10000 bytes thus needs ten writes that succeed, each after an interrupted one.
    if (writeCalls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, 1000));
}

ssize_t diskFull(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

ssize_t takesNothing(int, const void*, std::size_t)
{
    // Neither progress nor an error: errno is left alone, and a caller that loops until all is
    // written would never end. The row expects EIO, which this function does not set.
    return 0;
}

std::string bytesOf(const fs::path& file)
{
    // A file that can't be opened reads as an empty string, which differs from both expected
    // contents, so a missing file fails the check.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    // The iterator gives names in no set order. That is enough here because the expected list
    // holds one name at most.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// What stands at the file's name before the write.
enum class Before { Nothing, OldFile, Folder, DanglingLink, NoFolder };
// What stands there after it.
enum class After { NewFile, OldFile, Folder, DanglingLink, Nothing };

TEST(WriteFileWhole, WritesAllOrNothingAndReplacesOnlyWhenAsked)
{
    struct Case {
        const char* name;
        Before before;
        Existing existing;
        engine::WriteCall write;
        bool lockedFolder; // the folder refuses new names
        Outcome outcome;
        // Rows that don't fail leave this as {} and the error as 0; neither is compared for them.
        Step failedStep; // when it failed
        int error;       // when it failed
        After after;
    };
    const Case cases[] = {
        {"a new file", Before::Nothing, Existing::Keep, ::write, false, Outcome::Written, {}, 0, After::NewFile},
        {"a new file where one may be replaced", Before::Nothing, Existing::Replace, ::write, false, Outcome::Written, {},
            0, After::NewFile},
        {"an old file replaced", Before::OldFile, Existing::Replace, ::write, false, Outcome::Written, {}, 0,
            After::NewFile},
        {"an old file kept: made once, never overwritten", Before::OldFile, Existing::Keep, ::write, false,
            Outcome::Taken, {}, 0, After::OldFile},
        {"a link at the name is a taken name, not followed", Before::DanglingLink, Existing::Keep, ::write, false,
            Outcome::Taken, {}, 0, After::DanglingLink},
        {"short writes", Before::Nothing, Existing::Keep, oneByteAtATime, false, Outcome::Written, {}, 0,
            After::NewFile},
        {"interrupted and short writes", Before::OldFile, Existing::Replace, interruptedEveryOtherCall, false,
            Outcome::Written, {}, 0, After::NewFile},
        {"a full disk", Before::OldFile, Existing::Replace, diskFull, false, Outcome::Failed, Step::Write, ENOSPC,
            After::OldFile},
        {"a write that takes nothing", Before::Nothing, Existing::Keep, takesNothing, false, Outcome::Failed,
            Step::Write, EIO, After::Nothing},
        {"a refused rename: a folder in the file's place", Before::Folder, Existing::Replace, ::write, false,
            Outcome::Failed, Step::Place, EISDIR, After::Folder},
        {"a folder in the file's place is a taken name", Before::Folder, Existing::Keep, ::write, false,
            Outcome::Taken, {}, 0, After::Folder},
        {"a folder that takes no new name", Before::OldFile, Existing::Replace, ::write, true, Outcome::Failed,
            Step::Create, EACCES, After::OldFile},
        {"no folder", Before::NoFolder, Existing::Keep, ::write, false, Outcome::Failed, Step::Create, ENOENT,
            After::Nothing},
    };
    const std::string written(10000, 'n');
    const std::string old = "old bytes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        fs::path folder = dir.path() / "data";
        fs::path file = folder / "kept";
        if (c.before != Before::NoFolder)
            fs::create_directory(folder);
        // The temporary stream closes at the end of this statement, so the old bytes are in the
        // file before the write under test begins.
        if (c.before == Before::OldFile)
            std::ofstream(file, std::ios::binary) << old;
        // The child folder lets the later check see that the folder kept its content, not just its
        // name.
        if (c.before == Before::Folder)
            fs::create_directories(file / "inside");
        if (c.before == Before::DanglingLink)
            fs::create_symlink(dir.path() / "nowhere", file);

        writeCalls = 0;
        FileWrite result;
        {
            // Held in an optional so that only the locked row takes the guard, and in a scope of
            // its own so that it ends before the checks read the folder.
            std::optional<testsupport::NoReadAccess> locked;
            if (c.lockedFolder)
                locked.emplace(folder);
            result = engine::writeFileWhole(file, written, c.existing, c.write);
        }

        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == Outcome::Failed) {
            EXPECT_EQ(result.failedStep, c.failedStep);
            EXPECT_EQ(result.error, c.error);
        }
        switch (c.after) {
        case After::NewFile: {
            std::string bytes = bytesOf(file);
            // Compared with EXPECT_TRUE so that a mismatch prints a size and not thousands of
            // bytes.
            EXPECT_TRUE(bytes == written) << "the whole of it, not " << bytes.size() << " bytes";
            struct stat st {};
            EXPECT_EQ(::stat(file.c_str(), &st), 0);
            // The mask drops the file type bits. In the rows that replace a file this also shows
            // that the old file's mode is not carried over.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "private to the app";
            break;
        }
        case After::OldFile:
            EXPECT_EQ(bytesOf(file), old);
            break;
        case After::Folder:
            EXPECT_TRUE(fs::is_directory(file / "inside"));
            break;
        case After::DanglingLink:
            EXPECT_TRUE(fs::is_symlink(file));
            // Had the write followed the link, it would have created this target.
            EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
            break;
        case After::Nothing:
            // symlink_status does not follow links, so even a dangling link left at the name would
            // count as something there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
            break;
        }
        if (fs::is_directory(folder)) {
            std::vector<std::string> expected;
            if (c.after != After::Nothing)
                expected.push_back("kept");
            EXPECT_EQ(namesIn(folder), expected) << "no temp file left";
        }
    }
}

} // namespace
