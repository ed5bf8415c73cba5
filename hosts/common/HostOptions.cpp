/*
 * Turns command-line words into a HostOptions, one option per call of parseHostOption, which hands
 * --set to applyDeviceFact and --faults to parseRandomFaults. Options are written into the struct
 * as they are read, so a throw leaves the earlier ones in place. Conflicts between options can
 * only be judged once all words are read, which is why checkHostOptions is a separate, last call.
 */
#include "hosts/common/HostOptions.hpp"

#include "hosts/common/Sandboxes.hpp"

#include <charconv>
#include <stdexcept>

namespace host {

namespace {

// Empty parts are dropped: "ads,,push," gives "ads" and "push", and an empty text gives no parts.
std::vector<std::string> splitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // After a trailing comma start equals text.size(); substr then gives an empty string instead
    // of throwing, and the loop ends.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty())
            parts.push_back(part);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

bool parseFlag(const std::string& name, const std::string& value)
{
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    throw std::invalid_argument("--set " + name + " takes 0 or 1");
}

} // namespace

void applyDeviceFact(vantrel::DeviceFacts& d, const std::string& assignment)
{
    // The first '=' splits, so a value may hold more of them: "model=a=b" sets the model to "a=b".
    auto eq = assignment.find('=');
    if (eq == std::string::npos)
        throw std::invalid_argument("--set takes NAME=VALUE");
    std::string name = assignment.substr(0, eq);
    std::string value = assignment.substr(eq + 1);
    if (name == "webview")
        d.webview = parseFlag(name, value);
    else if (name == "country_usim")
        d.countryUsim = value;
    else if (name == "country_native")
        d.countryNative = value;
    else if (name == "adid")
        d.adid = value;
    else if (name == "sdk_int")
        d.sdkInt = std::stoi(value);
    else if (name == "model")
        d.model = value;
    else if (name == "geography") {
        // Checked here, unlike push_permission, whose value is stored as given and refused only
        // when the push sandbox is made.
        if (value != "gdpr" && value != "other")
            throw std::invalid_argument("--set geography takes gdpr or other");
        d.geography = value;
    } else if (name == "push_permission")
        d.pushPermission = value;
    else if (name == "facebook_logged_in")
        d.facebookLoggedIn = parseFlag(name, value);
    else
        throw std::invalid_argument("unknown device fact: " + name);
}

// "7:0.25" gives seed 7 and rate 0.25; both halves must be used up to their last character.
RandomFaults parseRandomFaults(const std::string& text)
{
    const std::string usage = "--faults takes SEED:RATE, a whole number and a rate from 0 to 1";
    auto colon = text.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument(usage);
    RandomFaults r;
    const char* seedEnd = text.data() + colon;
    // from_chars takes no sign or leading space for an unsigned number and reports overflow as an
    // error code. For "7x:0.5" it stops at the x, short of seedEnd, and the text is refused below.
    auto [seedStop, seedError] = std::from_chars(text.data(), seedEnd, r.seed);
    const std::string rate = text.substr(colon + 1);
    std::size_t used = 0;
    try {
        // stod throws when there is no number but ignores what follows one: "0.5x" leaves used at
        // 3 of 4 characters.
        r.rate = std::stod(rate, &used);
    } catch (const std::exception&) {
        throw std::invalid_argument(usage);
    }
    // Written as !(rate >= 0) to refuse NaN too, which stod reads from "nan" and which would pass
    // a test for rate < 0.
    if (colon == 0 || seedError != std::errc() || seedStop != seedEnd || used != rate.size() || !(r.rate >= 0)
        || r.rate > 1)
        throw std::invalid_argument(usage);
    return r;
}

// On true, i stands on the last word used, so the caller's loop still steps on by one; on false, i
// and o are untouched.
bool parseHostOption(const std::vector<std::string>& args, std::size_t& i, HostOptions& o, const std::string& usage)
{
    const std::string& a = args[i];
    // Each call moves i on, so a branch calls it once. The next word is taken whatever it looks
    // like, even another option's name.
    auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size())
            throw std::invalid_argument(a + " needs a value\n" + usage);
        return args[++i];
    };
    if (a == "--game-host") {
        o.gameHost = value();
        // Paths that begin with a slash are appended to this address, so a slash kept here would
        // be doubled.
        while (!o.gameHost.empty() && o.gameHost.back() == '/')
            o.gameHost.pop_back();
    } else if (a == "--static-json")
        o.staticJson = value();
    else if (a == "--pages")
        o.pagesDir = value();
    else if (a == "--ad-callback")
        o.adCallback = value();
    else if (a == "--data")
        o.dataDir = value();
    else if (a == "--open-url")
        o.openUrl = value();
    else if (a == "--manual") {
        // Names from repeated --manual options add up in the set.
        for (auto& name : splitCommas(value())) {
            if (!sandboxNames().contains(name))
                throw std::invalid_argument("--manual: unknown sandbox " + name);
            o.manual.insert(name);
        }
    } else if (a == "--set")
        applyDeviceFact(o.device, value());
    else if (a == "--faults")
        o.faults = parseRandomFaults(value());
    else if (a == "--keep-going")
        o.keepGoing = true;
    else
        return false;
    return true;
}

void checkHostOptions(const HostOptions& o)
{
    // HostCore passes these two paths on only when it starts the embedded host; with --game-host
    // they would be silently ignored.
    if (!o.gameHost.empty() && o.staticJson)
        throw std::invalid_argument("--static-json is served by the embedded host: not with --game-host");
    if (!o.gameHost.empty() && o.pagesDir)
        throw std::invalid_argument("--pages are served by the embedded host: not with --game-host");
}

// Kept by hand beside parseHostOption: an option added there needs its words here.
const char* hostOptionsUsage()
{
    return "[--game-host URL] [--static-json FILE] [--pages DIR] [--data DIR] [--open-url URL]\n"
           "       [--manual SDK,...] [--set NAME=VALUE]... [--ad-callback URL] [--keep-going]\n"
           "       [--faults SEED:RATE]";
}

} // namespace host
