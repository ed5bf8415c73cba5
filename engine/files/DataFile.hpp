#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace engine {

// Whether a data file may be a symbolic link to the file that is read.
enum class Links { Follow, Refuse };

// The bytes of a data file; empty when there is none. A file that is there but does not read
// (no permission, a folder in its place) throws std::runtime_error naming it, "<what> cannot be
// read: <file>: <why>": taken for a missing file, it would be replaced.
std::optional<std::string> readDataFile(const std::filesystem::path& file, std::string_view what,
    Links links = Links::Follow);

// write(2), or what a test puts in its place.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all of bytes, going on after a short write or an interrupted one. False, errno set,
// when a write fails or writes nothing.
bool writeAll(int fd, std::string_view bytes, WriteCall write = ::write);

// A new empty file beside `file`, mode 0600, named "<file><ending>" and six random characters,
// open for reading and writing: its descriptor, or -1 with errno set. `temp` gets its name.
int createBeside(const std::filesystem::path& file, std::string_view ending, std::string& temp);

// What writeFileWhole does when a file has the name already.
enum class Existing { Replace, Keep };

// How writeFileWhole ended. When it failed, the step and its errno say why, and no new file is
// left behind.
struct FileWrite {
    enum class Outcome { Written, Taken, Failed };
    enum class Step { Create, Write, Flush, Place };

    Outcome outcome = Outcome::Written;
    Step failedStep = Step::Create;
    int error = 0;

    // The bytes did not reach the disk, as against the file not being made or named.
    bool failedWhileWriting() const
    {
        return outcome == Outcome::Failed && (failedStep == Step::Write || failedStep == Step::Flush);
    }
};

// Writes bytes as `file`, mode 0600, whole or not at all: to a new file beside it, flushed,
// then renamed over it (Existing::Replace) or given its name only while that is free
// (Existing::Keep; Taken when it is not, so a file another process made first is never
// replaced), and the folder flushed. A reader, or a process killed halfway, meets the old file
// or the new one, never part of one (a killed one may leave its "<file>.tmp-…" behind).
[[nodiscard]] FileWrite writeFileWhole(const std::filesystem::path& file, std::string_view bytes, Existing existing,
    WriteCall write = ::write);

// writeFileWhole with Existing::Keep: false when the name is taken; throws std::runtime_error
// "cannot create|write <file>: <why>" when it cannot write.
bool writeNewFile(const std::filesystem::path& file, std::string_view bytes);

// Gives `from` the name `to` unless something has it already: 0, or the errno of the failure
// (EEXIST for a taken name). `from` is gone only when it returns 0. Flushes the folder.
[[nodiscard]] int placeIfFree(const std::filesystem::path& from, const std::filesystem::path& to);

// placeIfFree that throws std::runtime_error when the move fails for another reason than a
// taken name (false then).
bool moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// What is at a database's name, looked at before SQLite opens it: SQLite takes an empty file
// for a new database and deletes the log beside it. A file that is there but cannot be opened
// or read throws std::runtime_error "<what> cannot be opened|read: <file>: <why>".
enum class DatabaseFile { Missing, Empty, Present };
DatabaseFile databaseFileAt(const std::filesystem::path& file, std::string_view what);

// An empty database file's damage in words: "empty file", or "empty file beside a log of N
// bytes" when its "-wal" holds something.
std::string emptyDatabaseDamage(const std::filesystem::path& file);

// Flushes the folder that holds file, so a rename or a new name in it reaches the disk.
void syncFolderOf(const std::filesystem::path& file);

} // namespace engine
