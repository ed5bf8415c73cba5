#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Whether a data file may be a symbolic link to the file that is read.
enum class Links { Follow, Refuse };

// The bytes of a data file; empty when there is none. A file that is there but does not read
// (no permission, a folder in its place) throws std::runtime_error naming it, "<what> cannot be
// read: <file>: <why>": taken for a missing file, it would be replaced.
std::optional<std::string> readDataFile(const std::filesystem::path& file, std::string_view what,
    Links links = Links::Follow);

// Writes bytes to a new file, mode 0600, flushed. False when the name is taken; throws
// std::runtime_error when it cannot write, and then leaves no file.
bool writeNewFile(const std::filesystem::path& file, std::string_view bytes);

// Renames `from` to `to` unless something is there already (false then), and flushes the
// folder. Throws std::runtime_error when the rename fails otherwise.
bool moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the folder that holds file, so a rename or a new name in it reaches the disk.
void syncFolderOf(const std::filesystem::path& file);

} // namespace engine
