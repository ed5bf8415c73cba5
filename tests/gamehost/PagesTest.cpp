/*
 * Checks how a request path becomes a page file, first through the naming and content type
 * functions alone, then over HTTP on loopback. The HTTP tests fill a temporary folder, start a
 * GameHost with it as pagesDir and compare status, body and headers with the files on disk. The
 * host has to be started before a request is made, because the client connects to the port the
 * host reports. The last test sets a written page folder against the pages a host serves without
 * one.
 */
#include "gamehost/GameHost.hpp"
#include "gamehost/PageFolder.hpp"
#include "gamehost/Pages.hpp"

#include "support/TempDir.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gamehost {
namespace {

namespace fs = std::filesystem;

// Makes a new client for each request, so no connection is carried from one to the next. The
// result is empty when no response came, so callers assert it before reading the status.
httplib::Result get(const GameHost& host, const std::string& target)
{
    httplib::Client client("127.0.0.1", host.port());
    // Sends the target as written. Encoding it again would change the "%" in "/%2e%2e/secret.js",
    // and the host would no longer see an escaped "..".
    client.set_url_encode(false);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    return client.Get(target);
}

// Replaces the whole file. The stream is a temporary that closes at the end of its statement, so
// the text is on disk before the next request is sent.
void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST(Pages, ARequestPathNamesAPageFileOrNothing)
{
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    // A path ending in "/" names the index.html of that folder. "/static.json" names no page at
    // the top level, while "/game/static.json" does. Dot segments, hidden names, empty segments,
    // backslashes and a missing leading "/" give no name at all.
    const std::vector<Case> cases = {
        {"/", "index.html"},
        {"/AppLogin.html", "AppLogin.html"},
        {"/game/game.js", "game/game.js"},
        {"/game/", "game/index.html"},
        {"/game/static.json", "game/static.json"},
        {"/../secret.js", std::nullopt},
        {"/game/../../secret.js", std::nullopt},
        {"/./panel.js", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/game//game.js", std::nullopt},
        {"/.git/config", std::nullopt},
        {"/game/.hidden.js", std::nullopt},
        {"/a\\..\\b.js", std::nullopt},
        {"/static.json", std::nullopt},
        {"/version.txt", std::nullopt},
        {"panel.js", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pageFileName(c.path), c.name);
    }
    // The length is given because a plain C string would end at the zero byte and test only "/a".
    EXPECT_EQ(pageFileName(std::string_view("/a\0b.js", 7)), std::nullopt); // a decoded "%00"
}

TEST(Pages, EachKindIsServedWithItsContentTypeAndOthersNotAtAll)
{
    struct Case {
        const char* name;
        std::optional<std::string> type;
    };
    // The type goes by the extension of the last path segment: the dot in "game.d/noextension"
    // belongs to the folder, so that name has none. A kind without a type is not served, which is
    // how notes.md gets its 404 in the folder test below.
    const std::vector<Case> cases = {
        {"index.html", "text/html; charset=utf-8"},
        {"game/game.js", "text/javascript; charset=utf-8"},
        {"pages.css", "text/css; charset=utf-8"},
        {"static.json", "application/json"},
        {"art/logo.svg", "image/svg+xml"},
        {"art/reel.png", "image/png"},
        {"win.mp3", "audio/mpeg"},
        {"CONTRACT.md", std::nullopt},
        {"vantrel-bridge.d.ts", std::nullopt},
        {"game.d/noextension", std::nullopt},
        {"Makefile", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pageContentType(c.name), c.type);
    }
}

// A team edits the folder while the app runs: each load reads the file as it is now.
TEST(Pages, APageEditedInTheFolderIsServedChangedAtTheNextLoad)
{
    testsupport::TempDir dir;
    write(dir.path() / "index.html", "<p>first</p>");
    write(dir.path() / "AppLogin.html", "<p>login</p>");
    write(dir.path() / "game" / "game.js", "var a = 1;");
    GameHost host({.pagesDir = dir.path()});
    host.start();
    struct Case {
        const char* target;
        fs::path file;
        const char* type;
    };
    // The query plays no part in choosing the file, and paths under "/review" read the same files
    // as those without it.
    const std::vector<Case> cases = {
        {"/?&appid=1&uid=u-1", "index.html", "text/html; charset=utf-8"},
        {"/review?&appid=1", "index.html", "text/html; charset=utf-8"},
        {"/AppLogin.html?store=a", "AppLogin.html", "text/html; charset=utf-8"},
        {"/review/AppLogin.html", "AppLogin.html", "text/html; charset=utf-8"},
        {"/game/game.js", "game/game.js", "text/javascript; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Two rounds against one running host: if it kept the text of the first load, the second
        // would still return "before the edit".
        for (const std::string text : {"before the edit", "after the edit"}) {
            write(dir.path() / c.file, text);
            auto res = get(host, c.target);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->body, text);
            EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
            // With "no-cache" a browser may store the page but must ask the host again before
            // using it, so an edit shows at the next load.
            EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
        }
    }
    // A file added later is served; one removed is gone.
    write(dir.path() / "art" / "new.svg", "<svg/>");
    auto added = get(host, "/art/new.svg");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 200);
    fs::remove(dir.path() / "art" / "new.svg");
    auto removed = get(host, "/art/new.svg");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 404);
}

TEST(Pages, TheFolderServesOnlyItsOwnRegularFilesOfKindsServed)
{
    // The served folder sits one level below the root, so secret.js is a real file just outside it
    // that the requests below try to reach.
    testsupport::TempDir root;
    const fs::path pages = root.path() / "pages";
    write(root.path() / "secret.js", "var secret = 1;");
    write(pages / "index.html", "<p>game</p>");
    write(pages / "panel.js", "var panel = 1;");
    write(pages / "notes.md", "# notes");
    write(pages / ".env.js", "var hidden = 1;");
    write(pages / "static.json", R"({"systems":{"data":[{"key":"from","value":"the folder"}]}})");
    // "/up/secret.js" has no dots in it and passes as a name. Only following the link shows that
    // the file lies outside the folder.
    fs::create_directory_symlink(root.path(), pages / "up");
    fs::create_symlink(root.path() / "secret.js", pages / "out.js");
    fs::create_symlink(pages / "panel.js", pages / "same.js");
    // Has the extension of a served kind but is a directory, so the extension alone must not be
    // enough.
    fs::create_directory(pages / "folder.js");
    GameHost host({.pagesDir = pages});
    host.start();
    struct Case {
        const char* target;
        int status;
    };
    const std::vector<Case> cases = {
        {"/panel.js", 200},
        {"/same.js", 200},       // a link within the folder
        {"/out.js", 404},        // a link out of it
        {"/up/secret.js", 404},  // through a linked folder out of it
        {"/../secret.js", 404},
        {"/%2e%2e/secret.js", 404},
        {"/review/../secret.js", 404},
        {"/notes.md", 404},
        {"/.env.js", 404},
        {"/folder.js", 404},
        {"/missing.js", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = get(host, c.target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status != 200) {
            // The refused targets themselves contain the word, so this fails on a body that
            // repeats the path as well as on one that leaks the file.
            EXPECT_EQ(res->body.find("secret"), std::string::npos);
        }
    }
    // The host's own static data, not the folder's.
    auto data = get(host, "/static.json");
    ASSERT_TRUE(data);
    // The folder's static.json was written with this marker text, so finding it would mean the
    // folder's copy had been served.
    EXPECT_EQ(data->body.find("the folder"), std::string::npos);
    EXPECT_NE(data->body.find("native_app_url_live"), std::string::npos);
}

TEST(Pages, AMissingPagesFolderStopsTheStart)
{
    testsupport::TempDir dir;
    write(dir.path() / "file", "");
    // One path does not exist and the other is a plain file. Both have to fail.
    for (const fs::path& given : {dir.path() / "none", dir.path() / "file"}) {
        SCOPED_TRACE(given.string());
        // Construction stands outside the expectation: a bad folder is reported by start(), not by
        // the constructor.
        GameHost host({.pagesDir = given});
        EXPECT_THROW(host.start(), std::runtime_error);
    }
}

// What `make pages` writes: the built-in files under the names they are served at, and
// static data naming the sites given, so the folder serves the same pages as the host.
TEST(Pages, ThePageFolderHoldsTheBuiltInPagesAndStaticDataNamingItsSites)
{
    testsupport::TempDir dir;
    writePageFolder(dir.path(), {"https://games.example.test", "https://games.example.test/review", "https://api.example.test"});
    GameHost builtIn;
    builtIn.start();
    GameHost folder({.pagesDir = dir.path()});
    folder.start();
    // With an empty list the loop below would pass without comparing anything.
    ASSERT_FALSE(webFileNames().empty());
    for (std::string_view name : webFileNames()) {
        SCOPED_TRACE(std::string(name));
        auto fromHost = get(builtIn, "/" + std::string(name));
        auto fromFolder = get(folder, "/" + std::string(name));
        // Both hosts run at the same time, and both must have answered before either result is
        // read.
        ASSERT_TRUE(fromHost && fromFolder);
        EXPECT_EQ(fromHost->status, 200);
        EXPECT_EQ(fromFolder->status, 200);
        EXPECT_EQ(fromFolder->body, fromHost->body);
    }
    std::ifstream in(dir.path() / "static.json");
    nlohmann::json document = nlohmann::json::parse(in);
    std::map<std::string, std::string> keys;
    // Flattens the key and value rows into a map for lookup by name. If a key came twice, the last
    // row would win.
    for (const auto& row : document["systems"]["data"])
        keys[row["key"]] = row["value"];
    EXPECT_EQ(keys["native_app_url_live"], "https://games.example.test");
    EXPECT_EQ(keys["native_app_url_review"], "https://games.example.test/review");
    EXPECT_EQ(keys["game_api_url"], "https://api.example.test");
    EXPECT_EQ(document["payment_market"]["data"].size(), 4u);
}

} // namespace
} // namespace gamehost
