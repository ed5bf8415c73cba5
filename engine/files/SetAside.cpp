#include "engine/files/SetAside.hpp"

#include "engine/files/DataFile.hpp"

#include <stdexcept>

namespace engine {

namespace fs = std::filesystem;

namespace {

// Far more than any device will ever collect; only stops a loop on a folder that refuses
// every name.
constexpr int kMaxAsideNumber = 10000;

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

} // namespace

fs::path moveAside(const fs::path& file, std::string_view suffix, const std::vector<std::string>& companions)
{
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        fs::path aside = asideName(file, suffix, number);
        bool taken = pathTaken(aside);
        for (const std::string& ending : companions)
            taken = taken || pathTaken(withEnding(aside, ending));
        if (taken || !moveIntoPlace(file, aside))
            continue; // a free name taken between the look and the move is passed over too
        // The companions go with it: a database's log must never meet a fresh database.
        for (const std::string& ending : companions) {
            fs::path from = withEnding(file, ending);
            if (pathTaken(from) && !moveIntoPlace(from, withEnding(aside, ending)))
                throw std::runtime_error("cannot move aside " + from.string() + ": its aside name is taken");
        }
        return aside;
    }
    throw std::runtime_error("no free name to move aside " + file.string());
}

fs::path copyAside(const fs::path& file, std::string_view bytes, std::string_view suffix)
{
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        fs::path aside = asideName(file, suffix, number);
        if (writeNewFile(aside, bytes))
            return aside;
    }
    throw std::runtime_error("no free name for a copy of " + file.string());
}

} // namespace engine
