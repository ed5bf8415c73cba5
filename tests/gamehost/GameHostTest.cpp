/*
 * Starts real hosts on loopback ports and drives them over HTTP, checking the pages, static data
 * and version document they serve, their cross-origin answers, the recording of requests, the size
 * and time limits, and starting and stopping. Ordinary requests go through httplib by way of get
 * and send, while the limits and slow clients need a raw socket, because there the exact bytes and
 * their timing matter. Each test makes its own host, so the recording starts empty and its counts
 * can be exact. The port and base address are read after start(), since without a given port the
 * number is picked there.
 */
#include "gamehost/GameHost.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gamehost {
namespace {

// Sends the target exactly as written, as the app's web view does with the page query.
httplib::Result send(const GameHost& host, const std::string& method, const std::string& target,
                     const httplib::Headers& headers = {})
{
    // A new client for each call means a new connection, so no call made through here depends on a
    // kept-alive connection of an earlier one.
    httplib::Client client("127.0.0.1", host.port());
    // With encoding left on, the library could rewrite the target, and the tests that compare raw
    // queries such as `name=Pj4+&text=a%20b+c` would be checking the library's text instead of
    // their own.
    client.set_url_encode(false);
    // Bounds against a hung server only.
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    // A method other than DELETE and OPTIONS falls through to GET, so a POST cannot be sent from
    // here; the tests that post use a raw connection or a client of their own.
    if (method == "DELETE")
        return client.Delete(target, headers);
    if (method == "OPTIONS")
        return client.Options(target, headers);
    return client.Get(target, headers);
}

httplib::Result get(const GameHost& host, const std::string& target)
{
    return send(host, "GET", target);
}

// Flattens the rows under systems.data into a map. A missing section or a value that is not a
// string throws, which fails the calling test; a key listed twice keeps its last value.
std::map<std::string, std::string> systemKeys(const nlohmann::json& document)
{
    std::map<std::string, std::string> keys;
    for (const auto& row : document.at("systems").at("data"))
        keys[row.at("key").get<std::string>()] = row.at("value").get<std::string>();
    return keys;
}

// The path of an absolute address on the host, for fetching it with a client of that host.
std::string pathOf(const GameHost& host, const std::string& url)
{
    // rfind with position 0 can match at the very start only, so this is a prefix test. It reports
    // a foreign address but does not stop the function.
    EXPECT_EQ(url.rfind(host.baseUrl(), 0), 0u) << url;
    std::string path = url.substr(host.baseUrl().size());
    return path.empty() ? "/" : path;
}

// A file name in the temporary directory, made distinct by a random number. The constructor picks
// the name without creating anything; the file appears at the first write. Removing a file that is
// already gone is no error, so a test may delete it before the destructor does.
class TempFile {
public:
    TempFile()
        : m_path(std::filesystem::temp_directory_path() / ("gamehost-" + std::to_string(std::random_device{}()) + ".json"))
    {
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    const std::filesystem::path& path() const { return m_path; }
    // The stream is a temporary and closes at the end of the statement, so the new text is in the
    // file before the next request makes the host read it. Truncation drops a longer earlier text.
    void write(const std::string& text) const { std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text; }

private:
    std::filesystem::path m_path;
};

TEST(GameHost, ServesStaticDataWhoseGameSitesAreTheHostItself)
{
    GameHost host;
    host.start();
    ASSERT_GT(host.port(), 0);
    EXPECT_EQ(host.baseUrl(), "http://127.0.0.1:" + std::to_string(host.port()));

    auto res = get(host, "/static.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    nlohmann::json document = nlohmann::json::parse(res->body);
    // Each section must be a non-empty list of rows whose fields are strings, numbers and flags
    // included: a row holding a bare 1 instead of "1" fails here.
    for (const char* section : {"systems", "payment_market", "local_push", "ads"}) {
        SCOPED_TRACE(section);
        const auto& data = document.at(section).at("data");
        ASSERT_TRUE(data.is_array());
        EXPECT_FALSE(data.empty());
        for (const auto& row : data)
            for (const auto& [field, value] : row.items())
                EXPECT_TRUE(value.is_string()) << field;
    }

    // Indexing this map with a missing key yields an empty string, which fails the comparison, but
    // also inserts the key. That is why the review version, which must be absent, is looked up
    // with count.
    auto keys = systemKeys(document);
    EXPECT_EQ(keys["native_app_url_live"], host.baseUrl());
    EXPECT_EQ(keys["native_app_url_review"], host.reviewUrl());
    // Without a review version the app keeps to the live site.
    EXPECT_EQ(keys.count("native_aos_review_version"), 0u);

    // Both sites lead back to pages of this host.
    struct Case {
        std::string url;
        std::string marker;
    };
    const std::vector<Case> cases = {
        {keys["native_app_url_live"], "<title>Vantrel Slots</title>"},
        {keys["native_app_url_live"] + "/AppLogin.html", "<title>Vantrel login</title>"},
        {keys["native_app_url_review"], "<title>Vantrel Slots</title>"},
        {keys["native_app_url_review"] + "/AppLogin.html", "<title>Vantrel login</title>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The front page is asked for with an empty part before its first parameter, as in
        // "/?&appid=1", which must not keep the page from being found; the login page gets a plain
        // query.
        auto page = get(host, pathOf(host, c.url) + (c.url.find("AppLogin") == std::string::npos ? "?&appid=1" : "?store=a"));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find(c.marker), std::string::npos);
    }
}

TEST(GameHost, ReviewVersionOptionPutsTheKeyIntoTheDemoDocument)
{
    // Options left out keep their defaults. The previous test has the same key absent, so together
    // they show that it follows this option, and that the version text passes through unchanged.
    GameHost host({.reviewVersion = "1.1.3.0"});
    host.start();
    auto res = get(host, "/static.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(systemKeys(nlohmann::json::parse(res->body))["native_aos_review_version"], "1.1.3.0");
}

TEST(GameHost, VersionDocumentCarriesTheConfiguredScriptVersionOnBothSites)
{
    GameHost host({.jsVersion = "2024.05.1"});
    host.start();
    for (const char* path : {"/version.txt", "/review/version.txt"}) {
        SCOPED_TRACE(path);
        auto res = get(host, path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // The whole document is compared, so an extra field would fail as well as a wrong version.
        EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"js_version", "2024.05.1"}}));
    }
}

// The pages, the library and the pages' scripts and styles are compiled in: what is served is
// the file as it stands in the tree, the same to every request.
TEST(GameHost, ServesThePagesAndThePageLibraryOnBothSites)
{
    GameHost host;
    host.start();
    for (const char* file : {"index.html", "AppLogin.html", "vantrel-bridge.js", "static-data.js", "panel.js", "pages.css",
                             "game/game.js", "game/server.js", "game/game.css", "login/login.js"}) {
        // The tree is read when the test runs, while the host carries the copies it was built
        // with, so a page edited without rebuilding the host fails the comparison. Binary mode
        // keeps line ends as they are on disk.
        std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/web/" + file, std::ios::binary);
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened also reads as empty, so stop with its name instead of
        // comparing the answer with nothing.
        ASSERT_FALSE(source.empty()) << file;
        const std::string name = file;
        // Whatever ends in neither .js nor .css is expected as HTML, so a file of another kind
        // added to the list needs its own branch here.
        const char* type = name.ends_with(".js") ? "text/javascript; charset=utf-8"
            : name.ends_with(".css")             ? "text/css; charset=utf-8"
                                                 : "text/html; charset=utf-8";
        for (const std::string prefix : {"/", "/review/"}) {
            SCOPED_TRACE(prefix + file);
            auto res = get(host, prefix + file);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), type);
            EXPECT_EQ(res->body, source);
        }
    }
    // Only those: nothing else of web/, nor a name outside it.
    for (const char* path : {"/game/index.html", "/CONTRACT.md", "/contract/contract.json", "/nothing.js", "/../web/panel.js",
                             "/review/review/panel.js"}) {
        // The last two paths must not be reduced to a page that exists: ".." is not resolved into
        // web/, and the review prefix counts once.
        SCOPED_TRACE(path);
        auto res = get(host, path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
}

// Pages on a static server of their own call the game server from another origin; the browser
// lets them read its answers only when it says so, and it says so to the game sites alone.
TEST(GameHost, OnlyTheStaticDatasGameSitesMayReadTheGameServerFromAnotherOrigin)
{
    GameHost host({.staticJson = R"({"systems": {"data": [
        {"key": "native_app_url_live", "value": "http://127.0.0.1:8080"},
        {"key": "native_app_url_review", "value": "HTTPS://Games.Example.Test:443/review"},
        {"key": "game_api_url", "value": "http://127.0.0.1:9"}]}})"});
    host.start();
    struct Case {
        const char* origin;
        bool allowed;
    };
    // An origin is scheme, host and port together: 8081 in place of 8080, or 8443 in place of the
    // default 443, makes another origin. "null" is what browsers send for a page without a usable
    // origin.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080", true},
        {"https://games.example.test", true},
        {"http://127.0.0.1:8081", false},
        {"https://games.example.test:8443", false},
        {"http://127.0.0.1:9", false},
        {"null", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        httplib::Headers headers;
        // The empty case sends no Origin header at all, which differs from sending an empty one.
        if (*c.origin)
            headers.emplace("Origin", c.origin);
        auto balance = send(host, "GET", "/api/balance?uid=u-1", headers);
        ASSERT_TRUE(balance);
        // A refused origin still gets its balance with status 200. The refusal lies in the missing
        // header, on which the browser withholds the answer from the page.
        EXPECT_EQ(balance->status, 200);
        // An absent header reads as an empty string here, so one comparison covers both the
        // allowed and the refused cases.
        EXPECT_EQ(balance->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "");

        // These two turn the request into the preflight a browser sends before posting JSON to
        // another origin. They are added after the balance request, which must go out without
        // them.
        headers.emplace("Access-Control-Request-Method", "POST");
        headers.emplace("Access-Control-Request-Headers", "content-type");
        for (const char* path : {"/api/credit", "/review/api/ticket"}) {
            SCOPED_TRACE(path);
            auto preflight = send(host, "OPTIONS", path, headers);
            ASSERT_TRUE(preflight);
            // The preflight has the same status whether the origin is allowed or not; the two
            // headers below carry the decision.
            EXPECT_EQ(preflight->status, 204);
            EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "");
            EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), c.allowed ? "Content-Type" : "");
        }
    }
    // Pages are not the game server's: nothing is allowed on them.
    auto page = send(host, "GET", "/", {{"Origin", "http://127.0.0.1:8080"}});
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));
}

TEST(GameHost, CustomStaticTextIsServedAsWrittenWithTheHostFilledIn)
{
    const std::string text = R"({"systems":{"data":[{"key":"native_app_url_live","value":"${GAME_HOST}"}]},"note":"${GAME_HOST}/x"})";
    GameHost host({.staticJson = text});
    host.start();
    auto res = get(host, "/static.json");
    ASSERT_TRUE(res);
    // Comparing text instead of parsed JSON also catches reformatting. Both markers are replaced,
    // the one standing alone as a value and the one inside a longer string outside `systems`.
    EXPECT_EQ(res->body, R"({"systems":{"data":[{"key":"native_app_url_live","value":")" + host.baseUrl() + R"("}]},"note":")"
                             + host.baseUrl() + R"(/x"})");

    // Not JSON at all is served too: the app's handling of a broken document is what a
    // page developer wants to see.
    GameHost broken({.staticJson = "not json"});
    broken.start();
    auto brokenRes = get(broken, "/static.json");
    ASSERT_TRUE(brokenRes);
    EXPECT_EQ(brokenRes->status, 200);
    EXPECT_EQ(brokenRes->body, "not json");
    // The pages must keep working beside a document that cannot be parsed, so the host may not
    // depend on parsing it in order to serve them.
    auto page = get(broken, "/?&appid=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST(GameHost, StaticFileIsReadAtEveryRequest)
{
    TempFile file;
    file.write(R"({"first":"${GAME_HOST}"})");
    GameHost host({.staticJsonFile = file.path()});
    host.start();
    auto first = get(host, "/static.json");
    ASSERT_TRUE(first);
    // The marker is filled in for a document read from a file just as for one given as text.
    EXPECT_EQ(first->body, R"({"first":")" + host.baseUrl() + R"("})");

    file.write(R"({"second":1})");
    auto second = get(host, "/static.json");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, R"({"second":1})");

    // Losing the file while the host runs costs the single request a 500, whereas a file missing
    // at the start, as in the next test, keeps the host from starting.
    std::filesystem::remove(file.path());
    auto gone = get(host, "/static.json");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 500);
}

TEST(GameHost, UnreadableStaticFileFailsTheStart)
{
    // The directory does not exist either, so the file cannot be there by chance.
    GameHost host({.staticJsonFile = std::filesystem::temp_directory_path() / "gamehost-no-such-dir" / "static.json"});
    EXPECT_THROW(host.start(), std::runtime_error);
    EXPECT_FALSE(host.isRunning());
}

TEST(GameHost, PushCancelIsAnsweredAndRecorded)
{
    GameHost host;
    host.start();
    auto res = send(host, "DELETE", "/api/v1/notifications/b1e4c9d2-0001?app_id=3f9c2a71-5b8e", {{"X-Probe", "yes"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"success", true}}));

    auto seen = host.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "DELETE");
    EXPECT_EQ(seen[0].path, "/api/v1/notifications/b1e4c9d2-0001");
    EXPECT_EQ(seen[0].query, "app_id=3f9c2a71-5b8e");
    EXPECT_EQ(seen[0].param("app_id"), "3f9c2a71-5b8e");
    // The header was sent as X-Probe and is found as x-probe: lookup in the recording ignores
    // case, as HTTP header names do.
    EXPECT_EQ(seen[0].header("x-probe"), "yes");
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
    // The client sent no such header. httplib's server can add one to the request itself, and the
    // recording must show just what came from the client.
    EXPECT_FALSE(seen[0].hasHeader("REMOTE_ADDR"));
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].status, 200);
}

TEST(GameHost, PushCancelWithoutAnAppIdIsRefused)
{
    GameHost host;
    host.start();
    // No parameter, an empty one and a misspelled one all count as having no app id.
    for (const char* target : {"/api/v1/notifications/n1", "/api/v1/notifications/n1?app_id=", "/api/v1/notifications/n1?appid=x"}) {
        SCOPED_TRACE(target);
        auto res = send(host, "DELETE", target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_FALSE(nlohmann::json::parse(res->body).contains("success"));
    }
    // Refused requests are recorded like answered ones.
    EXPECT_EQ(host.requests().size(), 3u);
}

TEST(GameHost, UnknownAddressesAre404AndRecorded)
{
    GameHost host;
    host.start();
    struct Case {
        const char* method;
        const char* target;
    };
    // Near misses of addresses that do exist: the static data is not served under /review, a
    // notification answers DELETE but not GET, and its id may not be empty. A known path with the
    // wrong method gives 404, not 405.
    const std::vector<Case> cases = {
        {"GET", "/nothing"},
        {"GET", "/AppLogin.htm"},
        {"GET", "/review/static.json"},
        {"GET", "/api/v1/notifications/n1?app_id=a"},
        {"DELETE", "/api/v1/notifications/?app_id=a"},
        {"DELETE", "/static.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = send(host, c.method, c.target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
    auto seen = host.requests();
    // Stops the test on a wrong count, because the loop below indexes both lists in step.
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        EXPECT_EQ(seen[i].method, cases[i].method);
        EXPECT_EQ(seen[i].status, 404);
    }
}

TEST(GameHost, RecordsEveryRequestInOrderWithItsRawQuery)
{
    GameHost host;
    host.start();
    ASSERT_TRUE(get(host, "/static.json"));
    ASSERT_TRUE(get(host, "/AppLogin.html?store=a&language=&countryCode=KR"));
    ASSERT_TRUE(get(host, "/?&appid=12&name=Pj4+&text=a%20b+c"));

    auto seen = host.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "/static.json");
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[1].path, "/AppLogin.html");
    EXPECT_EQ(seen[1].query, "store=a&language=&countryCode=KR");
    // hasParam tells `language=` with nothing after it from a parameter that was not sent; param
    // alone would have to return an empty string for the first.
    EXPECT_TRUE(seen[1].hasParam("language"));
    EXPECT_EQ(seen[1].param("countryCode"), "KR");
    EXPECT_EQ(seen[2].path, "/");
    EXPECT_EQ(seen[2].query, "&appid=12&name=Pj4+&text=a%20b+c");
    // The raw query above keeps its leading "&" and its escapes. In the decoded list the empty
    // part is gone and both "+" and "%20" have become spaces, so "Pj4+" reads "Pj4 " and "a%20b+c"
    // reads "a b c".
    EXPECT_EQ(seen[2].params, (std::vector<std::pair<std::string, std::string>>{{"appid", "12"}, {"name", "Pj4 "}, {"text", "a b c"}}));

    host.clearRequests();
    EXPECT_TRUE(host.requests().empty());
}

TEST(GameHost, TwoHostsRunSideBySideOnTheirOwnPorts)
{
    GameHost first;
    GameHost second({.jsVersion = "second"});
    first.start();
    second.start();
    EXPECT_NE(first.port(), second.port());

    for (const GameHost* host : {&first, &second}) {
        SCOPED_TRACE(host->baseUrl());
        auto res = get(*host, "/static.json");
        ASSERT_TRUE(res);
        EXPECT_EQ(systemKeys(nlohmann::json::parse(res->body))["native_app_url_live"], host->baseUrl());
    }
    auto version = get(second, "/version.txt");
    ASSERT_TRUE(version);
    EXPECT_EQ(nlohmann::json::parse(version->body)["js_version"], "second");
    // Recordings are not shared between hosts: the first saw its static data request alone, the
    // second that and the version request.
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(second.requests().size(), 2u);
}

// A connection that sends exactly the bytes it is given, in as many parts as it is given them.
class RawConnection {
public:
    // Returns with the connection open or throws, so the tests can write at once.
    explicit RawConnection(int port)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the game host");
    }
    ~RawConnection() { ::close(m_fd); }
    // A copy would hold the same descriptor, and the two destructors would close it twice.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // The host may already have closed the connection, and writing to it would then raise
            // SIGPIPE and end the whole test program; with this flag the call fails and the method
            // returns false. One call may also take just part of the bytes, hence the loop.
            ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // True once the host has closed the connection, with what it wrote in answer(); waits up
    // to `wait` for each part of that.
    bool ended(std::chrono::milliseconds wait)
    {
        while (!m_ended) {
            // A time-out returns false but keeps what has arrived, so the method can be called
            // again and goes on from there. A wait of 0 looks at what is there now without
            // blocking.
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
                return false;
            char buffer[4096];
            // Zero is an orderly close and a negative result an error such as a reset. Both end
            // the connection, and what was received before stays in m_answer.
            ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0)
                m_answer.append(buffer, static_cast<std::size_t>(got));
            else
                m_ended = true;
        }
        return true;
    }

    // The status starts after the nine characters "HTTP/1.1 ", so "HTTP/1.1 408 ..." gives 408. An
    // answer too short to hold the three digits gives 0, which no test expects.
    int status() const { return m_answer.size() > 12 ? std::atoi(m_answer.c_str() + 9) : 0; }
    std::string error() const
    {
        std::size_t body = m_answer.find("\r\n\r\n");
        // Parsing is told not to throw: a body that is cut short or is no JSON becomes a value
        // that is not an object, and the result is an empty string.
        nlohmann::json json = body == std::string::npos ? nlohmann::json() : nlohmann::json::parse(m_answer.substr(body + 4), nullptr, false);
        return json.is_object() ? json.value("error", "") : "";
    }

private:
    int m_fd;
    bool m_ended = false;
    std::string m_answer;
};

TEST(GameHost, RequestsOverTheSizeLimitsAreRefusedInWords)
{
    GameHost host;
    host.start();
    const std::string head = "POST /api/ticket HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    // Pads the request to an exact size. The opening text is 38 characters and the closing quote
    // and brace 2, so a size of 100 takes 60 filler characters. A size below 40 would wrap the
    // subtraction around.
    auto ticketOfSize = [](std::size_t size) {
        std::string body = R"({"uid":"p1","product":"coin_1","pad":")";
        return body + std::string(size - body.size() - 2, 'x') + "\"}";
    };
    auto withLength = [&](const std::string& body) {
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Both end where the host must stop reading, so that it has read all that was sent and
    // its answer arrives whole.
    const std::string chunkedHead = head + "Transfer-Encoding: chunked\r\n\r\n100000\r\n";
    // Chunk sizes are hexadecimal, so the chunk announces 1,048,576 bytes. No Content-Length is
    // given, so the host can notice the excess only while it reads. Subtracting the head's length
    // makes the whole request as long as the two limits added together.
    const std::string chunked = chunkedHead + std::string(GameHost::kMaxHeadBytes + GameHost::kMaxBodyBytes - chunkedHead.size(), 'x');
    std::string longHead = "GET /version.txt HTTP/1.1\r\n";
    while (longHead.size() < GameHost::kMaxHeadBytes)
        longHead += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    // The loop adds 1012 bytes at a time and overshoots; the cut brings the text to exactly the
    // limit. It holds no blank line, so the head is still unfinished there.
    longHead.resize(GameHost::kMaxHeadBytes);

    const std::string bodyWords = "larger than " + std::to_string(GameHost::kMaxBodyBytes) + " bytes";
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string words;
    };
    // The announced case sends no body, so the refusal must come from the declared length. Were
    // the host to ask for the body first, the interim 100 would stand at the front of the answer
    // and be read as its status.
    const Case cases[] = {
        {"a body at the limit", withLength(ticketOfSize(GameHost::kMaxBodyBytes)), 200, ""},
        {"a body over the limit", withLength(ticketOfSize(GameHost::kMaxBodyBytes + 1)), 413, bodyWords},
        {"a body over the limit, announced before it is sent", head + "Expect: 100-continue\r\nContent-Length: 209715200\r\n\r\n",
            413, bodyWords},
        {"a chunked body that runs over the limit", chunked, 413, bodyWords},
        {"a head over the limit", longHead, 431, "longer than " + std::to_string(GameHost::kMaxHeadBytes) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(host.port());
        ASSERT_TRUE(connection.send(c.request));
        // The status and the error words are read after the host has closed the connection, when
        // the answer is complete. The accepted request must end in a close too, or this wait
        // fails.
        ASSERT_TRUE(connection.ended(std::chrono::seconds(30))); // against a hung host only
        EXPECT_EQ(connection.status(), c.status) << connection.error();
        if (!c.words.empty()) {
            EXPECT_NE(connection.error().find(c.words), std::string::npos) << connection.error();
        }
    }
    // After the refusals the host must still answer an ordinary request.
    auto res = get(host, "/version.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST(GameHost, RecordingKeepsTheLastRequestsAndTheStartOfEachBody)
{
    GameHost host;
    host.start();
    // Two more requests than are kept: n=0 and n=1 drop out, so the oldest left is 2 and the
    // newest is `sent - 1`.
    const std::size_t sent = GameHost::kRecordedRequests + 2;
    for (std::size_t i = 0; i < sent; ++i)
        ASSERT_TRUE(get(host, "/version.txt?n=" + std::to_string(i)));
    auto seen = host.requests();
    ASSERT_EQ(seen.size(), GameHost::kRecordedRequests);
    EXPECT_EQ(seen.front().param("n"), "2");
    EXPECT_EQ(seen.back().param("n"), std::to_string(sent - 1));

    host.clearRequests();
    std::string body(GameHost::kMaxBodyBytes, 'b');
    // Marks the beginning without changing the length, so a recording that kept some later piece
    // of the body would be told apart.
    body.replace(0, 5, "start");
    httplib::Client client("127.0.0.1", host.port());
    client.set_read_timeout(std::chrono::seconds(10)); // against a hung host only
    // Getting an answer is enough, whatever its status, since the body is not JSON and the
    // recording is what counts here.
    ASSERT_TRUE(client.Post("/api/reward", body, "application/json"));
    seen = host.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The recorded size is that of the body sent, though the recorded text is cut to its first
    // kRecordedBodyBytes.
    EXPECT_EQ(seen[0].bodySize, GameHost::kMaxBodyBytes);
    EXPECT_EQ(seen[0].body, body.substr(0, GameHost::kRecordedBodyBytes));
}

// The host's read time-out is per wait; a client that sends a byte now and then must still
// not keep its connection for as long as it likes.
TEST(GameHost, AClientThatTricklesItsRequestIsCutOff)
{
    GameHost host;
    host.start();
    RawConnection slow(host.port());
    // The last header line is left open, so each "a" sent below lengthens it and the head never
    // finishes.
    ASSERT_TRUE(slow.send("GET /version.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    // Up to a minute of trickling, far beyond the host's bound.
    for (int i = 0; i < 1200 && !slow.ended(std::chrono::milliseconds(50)); ++i)
        slow.send("a");
    // The loop also ends when its 1200 rounds run out. Asking once more without waiting tells that
    // apart from a connection the host has closed.
    ASSERT_TRUE(slow.ended(std::chrono::milliseconds(0))) << "the host still reads the trickle";
    EXPECT_EQ(slow.status(), 408);
    EXPECT_FALSE(slow.error().empty());
}

TEST(GameHost, SlowClientsDoNotStopTheOthers)
{
    GameHost host;
    host.start();
    std::vector<std::unique_ptr<RawConnection>> slow;
    // Holds 32 unfinished requests open at once, so a host that gave a worker to each while
    // reading it would soon have none left for the request below.
    for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<RawConnection>(host.port()));
        ASSERT_TRUE(slow.back()->send("POST /api/ticket HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    // The request runs on a thread of its own because this one must keep the slow clients sending
    // while it waits. It uses its own client for the longer time-outs.
    std::future<httplib::Result> answer = std::async(std::launch::async, [&host] {
        httplib::Client client("127.0.0.1", host.port());
        client.set_connection_timeout(std::chrono::seconds(30)); // against a hung host only
        client.set_read_timeout(std::chrono::seconds(30));
        return client.Get("/api/balance?uid=p1");
    });
    // The wait of 50 milliseconds for the answer also sets the pace of the trickle.
    for (int i = 0; i < 1200 && answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i)
        for (auto& connection : slow)
            connection->send("a");
    httplib::Result res = answer.get();
    ASSERT_TRUE(res) << "no answer while slow clients trickle";
    EXPECT_EQ(res->status, 200);
    // Answered while every slow client was still being read, not once some were cut off.
    for (auto& connection : slow)
        EXPECT_FALSE(connection->ended(std::chrono::milliseconds(0)));
}

// Binds with port 0, for which the system picks an unused port, and reads the number back in
// network byte order. The socket never listens or connects, so closing it gives the port up at
// once.
int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(GameHost, GivenPortIsUsedAndCannotBeShared)
{
    const int port = freeLoopbackPort();
    GameHost host({.port = port});
    host.start();
    EXPECT_EQ(host.port(), port);
    EXPECT_EQ(host.baseUrl(), "http://127.0.0.1:" + std::to_string(port));
    auto res = get(host, "/version.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // The first host is still running on this port. The second must fail its start instead of
    // moving to another port or sharing this one, as an option like SO_REUSEPORT would permit.
    GameHost clash({.port = port});
    EXPECT_THROW(clash.start(), std::runtime_error);
    EXPECT_FALSE(clash.isRunning());
}

TEST(GameHost, StopsServingAndStartsAgain)
{
    GameHost host;
    EXPECT_FALSE(host.isRunning());
    host.stop(); // nothing to stop
    host.start();
    EXPECT_TRUE(host.isRunning());
    // Starting twice is a mistake of the caller and throws logic_error, unlike a port or file that
    // cannot be used, which throws runtime_error. The running host is left as it is.
    EXPECT_THROW(host.start(), std::logic_error);

    // Noted before the stop, so that the client below knocks at the address that was served until
    // then.
    const int port = host.port();
    host.stop();
    EXPECT_FALSE(host.isRunning());
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(10));
    EXPECT_FALSE(client.Get("/version.txt"));

    host.start();
    auto res = get(host, "/version.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The recording spans the restart.
    EXPECT_EQ(host.requests().size(), 1u);
}

} // namespace
} // namespace gamehost
