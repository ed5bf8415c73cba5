/*
 * Turns the command line into Options and derives the application id from the data folder. Parsing
 * throws std::invalid_argument on bad input, and defaults that depend on the whole line are filled
 * in after the loop. The id is a hash of the folder's resolved path, so starts on the same folder
 * can find each other.
 */
#include "hosts/desktop/DesktopOptions.hpp"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace desktop {

std::string usage()
{
    return std::string("usage: vantrel ") + host::hostOptionsUsage() + "\n"
           "       [--size WxH] [--auto] [--dev] [--control] [--pretty] [--quiet] [--screenshots DIR] [URL]\n"
           "       vantrel --version | --help\n"
           "Opens the app in a window. A second start on the same data folder hands its --open-url\n"
           "to the running one. With --control, reads the control protocol's JSON commands on\n"
           "standard input (hosts/sim/README.md). Says on standard error what it loads, what fails,\n"
           "why a popup came and what the page writes to its console; --quiet says nothing of that.\n";
}

namespace {

// Reads the characters from "from" up to but not including "to" as one side of the size.
int dimension(const std::string& text, std::size_t from, std::size_t to)
{
    std::string part = text.substr(from, to - from);
    // Five digits at most keep std::stoi in range, so the largest value reaching it is 99999.
    // Signs and spaces are refused too.
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("--size takes WxH in pixels, e.g. 450x800");
    int value = std::stoi(part);
    if (value < 100 || value > 10000)
        throw std::invalid_argument("--size takes sides from 100 to 10000 pixels");
    return value;
}

} // namespace

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The options shared by the hosts are tried first; only what they do not take is matched
        // below.
        if (host::parseHostOption(args, i, o, usage()))
            continue;
        const std::string& a = args[i];
        // Takes the next argument and moves i onto it, so the loop does not read it again as an
        // option: for "--size 450x800" at 0, i becomes 1 and the loop goes on at 2.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::invalid_argument(a + " needs a value\n" + usage());
            return args[++i];
        };
        if (a == "--size") {
            const std::string& size = value();
            // Splits at the first "x": "450x800" gives 0 to 3 and 4 to 7. In "450x800x2" the
            // second part is "800x2", which dimension() refuses.
            auto x = size.find('x');
            if (x == std::string::npos)
                throw std::invalid_argument("--size takes WxH in pixels, e.g. 450x800");
            o.width = dimension(size, 0, x);
            o.height = dimension(size, x + 1, size.size());
        } else if (a == "--auto")
            o.autoAnswer = true;
        else if (a == "--dev")
            o.dev = true;
        else if (a == "--control")
            o.control = true;
        else if (a == "--pretty")
            o.pretty = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--screenshots")
            o.screenshots = value();
        else if (a.rfind("--", 0) != 0 && a.find("://") != std::string::npos && o.openUrl.empty())
            o.openUrl = a; // as the desktop file launches it: vantrel URL
        else
            throw std::invalid_argument("unknown option " + a + "\n" + usage());
    }
    host::checkHostOptions(o);
    if (o.dataDir.empty())
        o.dataDir = defaultDataDir();
    return o;
}

std::filesystem::path defaultDataDir()
{
    return std::filesystem::path(g_get_user_data_dir()) / "vantrel";
}

std::string applicationId(const std::filesystem::path& dataDir)
{
    std::error_code ec;
    // Resolves links and dots, so different spellings of a folder give one id, and accepts a
    // folder that does not exist yet. On an error the path is used as given.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(dataDir, ec);
    std::string key = (ec ? dataDir : canonical).string();
    // FNV-1a: the id only has to tell folders apart, and must be the same on every start.
    std::uint64_t hash = 14695981039346656037ull;
    // The unsigned char keeps bytes above 127 from being sign-extended into the hash's upper bits.
    // The multiplication wraps at 64 bits, as unsigned arithmetic defines.
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Sixteen zero-padded digits and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // The "data_" before the digits matters: a part of an application id may not start with a
    // digit, and the hash often does.
    return std::string("io.vantrel.Vantrel.data_") + hex;
}

} // namespace desktop
