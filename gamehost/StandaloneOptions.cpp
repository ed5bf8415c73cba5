/*
 * Turns the command line into options for one of two modes: serving, or writing the page folder
 * and leaving. Arguments are first collected, then checked against each other, and key files are
 * read only after that, so the order of the options does not matter. Bad input of the kinds
 * checked here ends in std::invalid_argument with a message for the user.
 */
#include "gamehost/StandaloneOptions.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gamehost {
namespace {

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kKeyPairSize = 64; // the seed, then the public key

std::string readWhole(const std::filesystem::path& file, const std::string& what)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Only a file that cannot be opened is caught here; an empty one gives an empty string, and
    // judging the content is left to the caller.
    if (!in || in.bad())
        throw std::invalid_argument("cannot read " + what + " " + file.string());
    return text.str();
}

// 32 raw bytes as they are; anything else is taken as Base64 text, which the host checks.
std::string publicKeyFile(const std::filesystem::path& file)
{
    std::string key = readWhole(file, "key file");
    // The size is tested before trimming because a raw key may itself end in a byte equal to a
    // space or line break, and cutting it would ruin the key. A Base64 key of 44 characters plus a
    // newline has 45 and is trimmed below.
    if (key.size() == kPublicKeySize)
        return key;
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' '))
        key.pop_back();
    return key;
}

// The public half of a sandbox's signing key in the app's data folder.
std::string appPublicKey(const std::filesystem::path& appData, const char* service)
{
    const std::filesystem::path file = appData / service / "signing.key";
    if (!std::filesystem::exists(file))
        throw std::invalid_argument("no signing key at " + file.string()
            + ": start the app once with --data " + appData.string());
    std::string pair = readWhole(file, "signing key");
    if (pair.size() != kKeyPairSize)
        throw std::invalid_argument("not a signing key: " + file.string());
    // Skips the first 64 - 32 = 32 bytes, so the seed is not passed on.
    return pair.substr(kKeyPairSize - kPublicKeySize);
}

int portOf(const std::string& text)
{
    int port = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The end check refuses "80a", which parses as 80 and stops early. "-1" parses whole and fails
    // the range, and a number too large for int sets error.
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        throw std::invalid_argument("--port takes a number from 0 to 65535: " + text);
    return port;
}

} // namespace

StandaloneOptions parseStandaloneOptions(const std::vector<std::string>& args)
{
    StandaloneOptions o;
    std::optional<std::filesystem::path> appData;
    std::optional<std::filesystem::path> receiptKey;
    std::optional<std::filesystem::path> adRewardKey;
    std::optional<std::string> reviewSite;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value, so the loop does not read it as an option. The next argument is
        // taken whatever it looks like: "--pages --data" makes "--data" the folder. When an option
        // is repeated, the last value stays.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "--port")
            o.host.port = portOf(value());
        else if (a == "--pages")
            o.host.pagesDir = value();
        else if (a == "--static-json")
            o.host.staticJsonFile = value();
        else if (a == "--data")
            o.host.dataDir = value();
        else if (a == "--app-data")
            appData = value();
        else if (a == "--receipt-key")
            receiptKey = value();
        else if (a == "--ad-reward-key")
            adRewardKey = value();
        else if (a == "--write-pages")
            o.writePages = value();
        else if (a == "--site")
            o.pageFolder.liveUrl = value();
        else if (a == "--review-site")
            reviewSite = value();
        else if (a == "--api")
            o.pageFolder.gameApiUrl = value();
        else
            throw std::invalid_argument("unknown option " + a);
    }
    // This mode returns before any key file is read, and needs the live address because the static
    // document written names it.
    if (o.writePages) {
        if (o.pageFolder.liveUrl.empty())
            throw std::invalid_argument("--write-pages needs --site URL");
        // Without a review address both sites share the live one.
        o.pageFolder.reviewUrl = reviewSite.value_or(o.pageFolder.liveUrl);
        return o;
    }
    if (reviewSite || o.pageFolder.gameApiUrl || !o.pageFolder.liveUrl.empty())
        throw std::invalid_argument("--site, --review-site and --api go with --write-pages");
    if (appData && (receiptKey || adRewardKey))
        throw std::invalid_argument("--app-data gives both keys: not with --receipt-key or --ad-reward-key");
    // Both sandboxes must have made their keys: if either file is missing, parsing fails instead
    // of starting with one key.
    if (appData) {
        o.host.receiptKey = appPublicKey(*appData, "store");
        o.host.adRewardKey = appPublicKey(*appData, "ads");
    }
    if (receiptKey)
        o.host.receiptKey = publicKeyFile(*receiptKey);
    if (adRewardKey)
        o.host.adRewardKey = publicKeyFile(*adRewardKey);
    // An explicit --static-json wins. Otherwise a folder made by --write-pages brings its own
    // document, and without one the option stays unset.
    if (!o.host.staticJsonFile && o.host.pagesDir && std::filesystem::is_regular_file(*o.host.pagesDir / "static.json"))
        o.host.staticJsonFile = *o.host.pagesDir / "static.json";
    return o;
}

const char* standaloneUsage()
{
    return "usage: vantrel-gamehost [--port N] [--pages DIR] [--static-json FILE] [--data DIR]\n"
           "                        [--app-data DIR | [--receipt-key FILE] [--ad-reward-key FILE]]\n"
           "       vantrel-gamehost --write-pages DIR --site URL [--review-site URL] [--api URL]\n";
}

} // namespace gamehost
