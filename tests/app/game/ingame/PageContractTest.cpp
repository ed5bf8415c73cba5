// web/contract/contract.json against the app: the paths each scheme dispatches, the page
// functions the app names, and the script calls each command really sends.

#include "InGameFixture.hpp"

#include "app/common/login/LoginManager.hpp"
#include "app/common/page/PageContract.hpp"
#include "app/game/ingame/PageCommands.hpp"
#include "app/game/intro/IntroScene.hpp"

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace vantrel::testing {
namespace {

using nlohmann::ordered_json;

// A path that cannot be opened gives an empty string rather than an error here; callers notice it
// later, when the JSON parse throws or the header's marker comments are not found.
std::string readSource(const std::string& relative)
{
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parsed on first use and shared by the tests of this process, so the returned reference stays
// valid. The ordered JSON type keeps the keys in file order, which the scheme order test compares;
// plain json would sort them.
const ordered_json& contract()
{
    static const ordered_json json = ordered_json::parse(readSource("web/contract/contract.json"));
    return json;
}

// A set drops the order and sorts the names, so comparisons made with it are about membership
// alone.
std::set<std::string> keys(const ordered_json& object)
{
    std::set<std::string> out;
    for (const auto& [key, value] : object.items())
        out.insert(key);
    return out;
}

// The paths the app runs for a scheme: the game scene's handler, the login protocol's and
// the login scene's own.
std::set<std::string> dispatched(std::string_view scheme)
{
    // The handlers' lists are merged, so a path listed by two of them counts once and the result
    // does not tell which handler runs it.
    std::set<std::string> out;
    for (std::string_view path : gamePageCommandPaths(scheme))
        out.emplace(path);
    for (std::string_view path : LoginManager::pageCommandPaths(scheme))
        out.emplace(path);
    if (scheme == page::kSchemeAppLogin)
        for (std::string_view path : IntroScene::pageCommandPaths())
            out.emplace(path);
    return out;
}

// Only the number of arguments is kept, since the contract check compares counts and not values.
struct ParsedCall {
    std::string name;
    std::size_t args = 0;
};

// One call in the app's form: name('a', 'b'); or name('a','b'); or name(1); nullopt for
// anything else.
std::optional<ParsedCall> parseCall(const std::string& script)
{
    std::size_t open = script.find('(');
    // The shortest accepted script is "f();", where open is 1 and the size is 4. The size test
    // comes before the compare, so size() - 2 cannot wrap below zero on a short script.
    if (open == std::string::npos || open == 0 || script.size() < open + 3 || script.compare(script.size() - 2, 2, ");") != 0)
        return std::nullopt;
    ParsedCall call{script.substr(0, open), 0};
    // Index of the closing parenthesis. In "f('a', 'b');" it is 10: the scan starts at 2, counts
    // 'a', steps over the comma and the space to 7, counts 'b' and stops at 10 with two arguments.
    const std::size_t end = script.size() - 2;
    std::size_t i = open + 1;
    while (i < end) {
        if (script[i] == '\'') {
            // A backslash also skips the character after it, so the escaped quote in 'a\'b' does
            // not close the string. That skip can carry i past end, which is why the check below
            // uses >= and not ==.
            for (++i; i < end && script[i] != '\''; ++i)
                if (script[i] == '\\')
                    ++i;
            if (i >= end)
                return std::nullopt;
            ++i;
        } else {
            // An unquoted argument, such as a number, runs to the next comma. An empty one, as in
            // "f(,);", is rejected.
            std::size_t start = i;
            while (i < end && script[i] != ',')
                ++i;
            if (i == start)
                return std::nullopt;
        }
        ++call.args;
        // After an argument only the end or a comma may follow, so "f('a' 'b');" fails on its
        // space. One space after the comma is allowed, and reaching the end there means a trailing
        // comma, as in "f('a', );".
        if (i < end) {
            if (script[i] != ',')
                return std::nullopt;
            ++i;
            if (i < end && script[i] == ' ')
                ++i;
            if (i == end)
                return std::nullopt;
        }
    }
    return call;
}

// Checks the parser on its own, because the reply test below judges every script through it. A
// wrong count here would make that test's results meaningless.
TEST(PageContractScripts, CallsOfTheAppsFormAreCounted)
{
    struct Case {
        std::string script;
        std::optional<std::size_t> args;
    };
    const Case cases[] = {
        {"f();", 0},
        {"f('a', 'b');", 2},
        {"f('a','b');", 2},
        {"f('a\\'b', '');", 2},
        {"f(1);", 1},
        {"f('a'", std::nullopt},
        {"f('a', );", std::nullopt},
        {"f('a' 'b');", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<ParsedCall> call = parseCall(c.script);
        // Must stop the test on a mismatch: the lines below dereference c.args whenever a call was
        // parsed.
        ASSERT_EQ(call.has_value(), c.args.has_value());
        if (call) {
            EXPECT_EQ(call->name, "f");
            EXPECT_EQ(call->args, *c.args);
        }
    }
}

TEST(PageContract, SchemesAreTheOnesTheGamePageRegistersInItsOrder)
{
    // Vectors, not sets: the order of the schemes in the JSON must match the order of the constant
    // too.
    std::vector<std::string> schemes;
    for (const auto& [scheme, value] : contract().at("schemes").items())
        schemes.push_back(scheme);
    std::vector<std::string> registered(page::kGamePageSchemes.begin(), page::kGamePageSchemes.end());
    EXPECT_EQ(schemes, registered);
}

TEST(PageContract, EveryCommandTheAppDispatchesIsInTheSchemaAndNoOther)
{
    for (std::string_view scheme : page::kGamePageSchemes) {
        SCOPED_TRACE(std::string(scheme));
        // Equality of the two sets fails both ways, for a path the app runs but the contract lacks
        // and for one the contract lists but no handler runs.
        EXPECT_EQ(keys(contract().at("schemes").at(std::string(scheme)).at("commands")), dispatched(scheme));
    }
}

TEST(PageContract, RepliesAndFunctionsAreThePageFunctionsTheAppNames)
{
    const ordered_json& functions = contract().at("functions");
    for (const auto& [scheme, value] : contract().at("schemes").items())
        for (const auto& [path, command] : value.at("commands").items())
            for (const auto& reply : command.at("replies")) {
                SCOPED_TRACE(scheme + "://" + path);
                // A reply has to be described under functions, since the reply test looks up its
                // arguments there by name.
                EXPECT_TRUE(functions.contains(reply.get<std::string>())) << reply;
            }

    // The page functions of the header: its constants between these two comments.
    std::string header = readSource("app/common/page/PageContract.hpp");
    // The constants cannot be listed at run time, so the header is read as text and cut at two of
    // its comments. Rewording either comment there stops this test at the checks below, before
    // substr is given a bad position.
    std::size_t from = header.find("// Page functions.");
    std::size_t to = header.find("// The back key");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::set<std::string> named;
    const std::string section = header.substr(from, to - from);
    // Group 1 is the quoted value, so a constant kX = "f" yields f. The declaration must have
    // exactly this spacing on one line, or its function is missing from the set. The section and
    // the regex are named variables because the iterator refers to both while it runs.
    const std::regex constant(R"(std::string_view k\w+ = \"([^\"]+)\";)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), constant); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1].str());
    EXPECT_EQ(keys(functions), named);
}

// Every argument's count where the function's arguments may end early: at its first
// optional one, or all of them.
std::pair<std::size_t, std::size_t> argCounts(const ordered_json& function)
{
    const ordered_json& args = function.at("args");
    // Counts the leading arguments that are not optional. For a required one followed by an
    // optional one the result is {1, 2}; without arguments it is {0, 0}.
    std::size_t least = 0;
    while (least < args.size() && !args[least].value("optional", false))
        ++least;
    return {least, args.size()};
}


std::string messageUrl(const std::string& scheme, const std::string& path, const ordered_json& command)
{
    std::string url = scheme + "://" + path;
    char separator = '?';
    // A named copy, because value() returns a temporary that items() would otherwise outlive in
    // the loop.
    const ordered_json example = command.value("example", ordered_json::object());
    for (const auto& [key, value] : example.items()) {
        url += separator + InGameFixture::queryValue(key) + "=" + InGameFixture::queryValue(value.get<std::string>());
        separator = '&';
    }
    return url;
}

struct PageContractReplies : InGameFixture {
    // The scripts the page got for one message, every service answering: the store, adverts
    // and the push prompt on their own, a Facebook sign-in as told.
    std::vector<std::string> run(const std::string& url, bool facebookLoggedIn)
    {
        // Each message gets a new process, so state held in memory by one command cannot answer
        // for the next.
        newProcess(sdk::PushPermission::Authorized, facebookLoggedIn);
        guestRecord();
        startAndShow();
        if (!view())
            return {};
        ads->setAutomatic(true);
        push->setAutomatic(true);
        // Drops what the page got while starting up, so the result holds just the scripts sent
        // from this message on.
        view()->clearRecords();
        view()->navigate(url);
        frames(240);
        // The Facebook answer is injected for every message, including those that did not ask for
        // a login, so the result is not checked.
        if (facebookLoggedIn)
            (void)fb->inject("login", {{"user", "100200300"}});
        else
            (void)fb->inject("login_error", {{"error", "user cancelled login"}});
        frames(60);
        // The message may have made the scene and its view go away, which counts as no scripts.
        return view() ? view()->scripts() : std::vector<std::string>{};
    }
};

TEST_F(PageContractReplies, EveryCommandRepliesOnlyWithItsFunctionsAndTheirArguments)
{
    const ordered_json& functions = contract().at("functions");
    // Only the App Store restores purchases; this store never answers the restore.
    const std::set<std::string> silentHere = {"vantrel://purchase_restore"};
    for (const auto& [scheme, value] : contract().at("schemes").items()) {
        for (const auto& [path, command] : value.at("commands").items()) {
            const std::string name = scheme + "://" + path;
            // Commands of the login page alone do not reach the game page.
            if (command.value("pages", ordered_json::array()) == ordered_json::array({"login"}))
                continue;
            std::set<std::string> replies;
            for (const auto& reply : command.at("replies"))
                replies.insert(reply.get<std::string>());
            // Gathered over both Facebook runs: a command passes when either of them brings one of
            // its replies.
            bool replied = false;
            for (bool facebookLoggedIn : {false, true}) {
                const std::string url = messageUrl(scheme, path, command);
                SCOPED_TRACE(url + (facebookLoggedIn ? " (Facebook login)" : " (no Facebook login)"));
                for (const std::string& script : run(url, facebookLoggedIn)) {
                    SCOPED_TRACE(script);
                    std::optional<ParsedCall> call = parseCall(script);
                    // Ends the whole test, not just this command, since the lines below
                    // dereference the call and look up its function.
                    ASSERT_TRUE(call);
                    ASSERT_TRUE(functions.contains(call->name));
                    const ordered_json& function = functions.at(call->name);
                    bool isReply = replies.count(call->name) > 0;
                    // A function outside the command's replies may appear only if the contract
                    // marks it unprompted, and it does not count as an answer.
                    EXPECT_TRUE(isReply || function.at("unprompted").get<bool>());
                    replied = replied || isReply;
                    auto [least, most] = argCounts(function);
                    EXPECT_GE(call->args, least);
                    EXPECT_LE(call->args, most);
                }
            }
            // Commands listed with no replies have nothing to wait for; the loop above has still
            // checked whatever scripts they caused.
            if (!replies.empty() && !silentHere.count(name)) {
                EXPECT_TRUE(replied) << name << " sent none of its replies";
            }
        }
    }
}

} // namespace
} // namespace vantrel::testing
