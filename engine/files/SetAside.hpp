#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A damaged data file that was put out of the way so that a fresh one could take its place.
struct SetAsideFile {
    std::filesystem::path file;  // where it was
    std::filesystem::path aside; // where it is kept
    std::string reason;          // what was wrong with it

    bool operator==(const SetAsideFile&) const = default;
};

// Aside names of a file: "<file><suffix>", then "<file><suffix>.2", ".3", ... The first free one
// is used, so a later damaged file never replaces the copy of an earlier one.

// Moves `file` to its first free aside name, and each existing "<file><companion>" (a database's
// "-wal" and "-shm") to the same name with the same ending. Returns the aside path of `file`.
// Throws std::runtime_error when a move fails.
std::filesystem::path moveAside(const std::filesystem::path& file, std::string_view suffix,
    const std::vector<std::string>& companions = {});

// Writes `bytes` to a new file (mode 0600, flushed) under the first free aside name of `file`.
// Returns its path. Throws std::runtime_error when it cannot.
std::filesystem::path copyAside(const std::filesystem::path& file, std::string_view bytes, std::string_view suffix);

} // namespace engine
