/*
 * Runs an HTTP server on the loopback address from a thread of its own and answers with static
 * data, page files and the game server's replies. start() opens the game server, registers the
 * routes, binds and then spawns the thread; stop() undoes this, joining the thread before it frees
 * what the handlers use. Handlers share one Impl: its options stay as constructed, the port is
 * atomic and the recorded requests sit behind a mutex. The static data text is produced afresh for
 * each use, so "/static.json", the game calls and the origin check follow the same source.
 */
#include "gamehost/GameHost.hpp"

#include "gamehost/BoundedServer.hpp"
#include "gamehost/DemoStaticData.hpp"
#include "gamehost/GameServer.hpp"
#include "gamehost/PageText.hpp"
#include "gamehost/Pages.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gamehost {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kHostToken = "${GAME_HOST}";
constexpr const char* kReviewPrefix = "/review";

std::string readFile(const std::filesystem::path& path)
{
    // An empty file is no error: the insertion below then sets failbit on text, not on in, and the
    // result is "".
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read static data file " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("cannot read static data file " + path.string());
    return text.str();
}

void replaceAll(std::string& text, std::string_view from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the token is not
    // replaced again. The token must not be empty, since an empty one matches everywhere.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string rawQuery(const httplib::Request& req)
{
    // Taken from the undecoded target and cut at the first '?', so "/a?x=1?y" gives "x=1?y".
    std::size_t mark = req.target.find('?');
    return mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
}

// Headers httplib adds to a request for its handlers; the client never sent them.
bool addedByServer(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

void setJson(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text, "application/json");
}

// The origin ("http://host:port") of a site address; default ports are left out, as a browser
// writes its Origin header.
std::string originOf(std::string_view url)
{
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return "";
    // Starts behind "://" so that its slashes do not end the origin. With no path, query or
    // fragment end is npos, and substr takes the rest.
    std::size_t end = url.find_first_of("/?#", scheme + 3);
    std::string origin(url.substr(0, end));
    // Browsers send scheme and host in lower case, and allowGameSite() compares exactly. The cast
    // matters because tolower is undefined for negative char values.
    for (char& c : origin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The colon is part of the test, so ":8080" keeps its port; 3 and 4 are the lengths of ":80"
    // and ":443".
    if (origin.starts_with("http://") && origin.ends_with(":80"))
        origin.resize(origin.size() - 3);
    else if (origin.starts_with("https://") && origin.ends_with(":443"))
        origin.resize(origin.size() - 4);
    return origin;
}

// The origins of the live and review sites that the static data names.
std::vector<std::string> gameSiteOrigins(const std::string& staticText)
{
    std::vector<std::string> origins;
    // Parsing without exceptions yields a discarded value for bad JSON; that is no object, so the
    // result is an empty list.
    nlohmann::json document = nlohmann::json::parse(staticText, nullptr, false);
    // Points into document, which must therefore outlive the loop.
    const nlohmann::json* rows = nullptr;
    if (document.is_object() && document.contains("systems") && document["systems"].is_object()
        && document["systems"].contains("data") && document["systems"]["data"].is_array())
        rows = &document["systems"]["data"];
    if (!rows)
        return origins;
    for (const nlohmann::json& row : *rows) {
        // The contains() tests come first because operator[] on a const object must not be given
        // an absent key. Malformed rows are skipped and the others still count.
        if (!row.is_object() || !row.contains("key") || !row.contains("value") || !row["value"].is_string())
            continue;
        if (row["key"] == "native_app_url_live" || row["key"] == "native_app_url_review")
            if (std::string origin = originOf(row["value"].get<std::string>()); !origin.empty())
                origins.push_back(origin);
    }
    return origins;
}

} // namespace

// The route handlers keep a pointer to this object, so it has to outlive the server. GameHost
// holds it by unique_ptr and stops the server before letting it go.
struct GameHost::Impl {
    Options options;
    std::unique_ptr<BoundedServer> server;
    std::unique_ptr<GameServer> game;
    std::thread thread;
    // Written by start() and read by handlers on other threads. stop() leaves it alone, so the
    // last address can still be asked for.
    std::atomic<int> port = 0;

    mutable std::mutex mutex;
    std::deque<RecordedRequest> requests; // the last kRecordedRequests

    std::string baseUrl() const { return std::string("http://") + kLoopback + ":" + std::to_string(port.load()); }

    std::string staticDataText() const
    {
        // The file wins over the text, and the demo document is used when neither is set. A file
        // that cannot be read throws, which the handlers turn into an answer.
        std::string text;
        if (options.staticJsonFile)
            text = readFile(*options.staticJsonFile);
        else if (options.staticJson)
            text = *options.staticJson;
        else
            return demoStaticData({baseUrl(), baseUrl() + kReviewPrefix, options.reviewVersion}).dump(2);
        // Only supplied documents need this; the demo was built from the current addresses and has
        // already returned.
        replaceAll(text, kHostToken, baseUrl());
        return text;
    }

    void record(const httplib::Request& req, const httplib::Response& res)
    {
        RecordedRequest seen;
        seen.method = req.method;
        seen.path = req.path;
        seen.query = rawQuery(req);
        // Split before decoding, so an encoded "&" or "=" inside a value does not cut it:
        // "a=b%26c" is one parameter.
        for (const auto& [key, value] : splitRawQuery(seen.query))
            seen.params.emplace_back(queryDecode(key), queryDecode(value));
        for (const auto& [name, value] : req.headers)
            if (!addedByServer(name))
                seen.headers.emplace_back(name, value);
        // Only the copy is cut. A body of 20000 bytes is kept as its first 16384, while bodySize
        // still says 20000.
        seen.body = req.body.substr(0, kRecordedBodyBytes);
        seen.bodySize = req.body.size();
        seen.status = res.status;
        // Locked only now, with the copy finished, so that requests() and other handlers wait just
        // for the queue update.
        std::lock_guard lock(mutex);
        requests.push_back(std::move(seen));
        // One entry goes in per call, so dropping one is enough to hold the limit.
        if (requests.size() > kRecordedRequests)
            requests.pop_front();
    }

    void servePageFile(std::string_view path, httplib::Response& res) const
    {
        // "/review" becomes "/" and "/review/AppLogin.html" becomes "/AppLogin.html". The slash in
        // the second test keeps a path such as "/reviewer" whole.
        if (path == kReviewPrefix)
            path = "/";
        else if (path.starts_with(std::string(kReviewPrefix) + "/"))
            path.remove_prefix(std::string_view(kReviewPrefix).size());
        std::optional<std::string> name = pageFileName(path);
        std::optional<PageFile> file;
        // A pages folder replaces the built-in files entirely: a name it lacks is a 404, with no
        // fallback.
        if (name)
            file = options.pagesDir ? folderPageFile(*options.pagesDir, *name) : builtInPageFile(*name);
        if (!file) {
            // The body stays empty here; the error handler set in addRoutes() fills it in.
            res.status = 404;
            return;
        }
        res.set_content(std::move(file->body), file->contentType);
        // A saved edit shows at the next load.
        if (options.pagesDir)
            res.set_header("Cache-Control", "no-cache");
    }

    // A page of a game site that the static data names may call the game server from another
    // origin (pages on a static server of their own); no other origin may read its answers.
    void allowGameSite(const httplib::Request& req, httplib::Response& res) const
    {
        const std::string origin = req.get_header_value("Origin");
        if (origin.empty())
            return;
        std::string text;
        try {
            text = staticDataText();
        } catch (const std::exception&) {
            return; // no static data, no site to allow
        }
        // The match is exact and the one matching origin is echoed, not "*". Vary tells caches
        // that the answer depends on who asked.
        for (const std::string& site : gameSiteOrigins(text)) {
            if (site == origin) {
                res.set_header("Access-Control-Allow-Origin", origin);
                res.set_header("Vary", "Origin");
                return;
            }
        }
    }

    // The game server answers with what the static data served now says of products and adverts.
    void addGameRoutes(httplib::Server& http)
    {
        using Call = ServerAnswer (GameServer::*)(const std::string&, const std::string&);
        auto answer = [](httplib::Response& res, const ServerAnswer& given) { setJson(res, given.status, given.body.dump()); };
        // Each route is registered twice, as "/api/ticket" and "/review/api/ticket"; both reach
        // the same GameServer and so the same balances.
        for (const std::string prefix : {"", kReviewPrefix}) {
            for (const auto& route : {std::pair<const char*, Call>{"/api/ticket", &GameServer::ticket},
                     {"/api/credit", &GameServer::credit}, {"/api/reward", &GameServer::reward},
                     {"/api/ad_reward_callback", &GameServer::adRewardCallback}}) {
                Call call = route.second; // a structured binding cannot be captured by clang 14
                http.Post(prefix + route.first, [this, call, answer](const httplib::Request& req, httplib::Response& res) {
                    // Done before the call, so the page can also read a refusal or a 500 from
                    // another origin.
                    allowGameSite(req, res);
                    try {
                        answer(res, (game.get()->*call)(req.body, staticDataText()));
                    } catch (const std::exception& error) {
                        // GameServer returns its refusals as answers; what arrives here is a
                        // failure such as an unreadable static data file or a database error.
                        answer(res, {500, nlohmann::json{{"error", error.what()}}});
                    }
                });
            }
            http.Get(prefix + "/api/balance", [this, answer](const httplib::Request& req, httplib::Response& res) {
                allowGameSite(req, res);
                try {
                    // rewards_after=<n>: the page waits for the ad network's next reward.
                    std::optional<long long> after;
                    if (req.has_param("rewards_after")) {
                        const std::string text = req.get_param_value("rewards_after");
                        long long value = 0;
                        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                        // The whole text must be a number: "3" passes, while "", "3x" and "-1" get
                        // a 400.
                        if (error != std::errc() || end != text.data() + text.size() || value < 0)
                            return answer(res, {400, nlohmann::json{{"error", "\"rewards_after\" is not a count"}}});
                        after = value;
                    }
                    // With rewards_after=2 this blocks until a third reward is stored or the wait
                    // runs out, holding one worker meanwhile. Without it the answer comes at once.
                    answer(res, game->balance(req.get_param_value("uid"), after, GameServer::kMaxRewardWait));
                } catch (const std::exception& error) {
                    answer(res, {500, nlohmann::json{{"error", error.what()}}});
                }
            });
            // The browser's question before a JSON POST from another origin.
            http.Options(prefix + "/api/.*", [this](const httplib::Request& req, httplib::Response& res) {
                allowGameSite(req, res);
                // allowGameSite() returns nothing, so the header it sets is the sign that the
                // origin was accepted. Without these headers the browser does not send the POST.
                if (res.has_header("Access-Control-Allow-Origin")) {
                    res.set_header("Access-Control-Allow-Methods", "GET, POST");
                    res.set_header("Access-Control-Allow-Headers", "Content-Type");
                    res.set_header("Access-Control-Max-Age", "600");
                }
                res.status = 204;
            });
        }
    }

    void addRoutes(BoundedServer& http)
    {
        http.Get("/static.json", [this](const httplib::Request&, httplib::Response& res) {
            try {
                res.set_content(staticDataText(), "application/json");
            } catch (const std::exception& error) {
                res.status = 500;
                res.set_content(error.what(), "text/plain");
            }
        });

        for (const std::string prefix : {"", kReviewPrefix}) {
            http.Get(prefix + "/version.txt", [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(nlohmann::json{{"js_version", options.jsVersion}}.dump(), "text/plain; charset=utf-8");
            });
        }

        // httplib takes the first route that matches in registration order, so the GET routes up
        // to here must precede the catch-all below.
        addGameRoutes(http);

        // The pages and everything they load, also under "/review": the review site is the same pages.
        http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { servePageFile(req.path, res); });

        // Stands in for the push service's REST API, which refuses a request without app_id.
        http.Delete(R"(/api/v1/notifications/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
            // get_param_value() gives "" for an absent parameter too, so missing and empty are
            // refused alike. The notification id is not looked at.
            if (req.get_param_value("app_id").empty())
                setJson(res, 400, R"({"errors":["app_id not found"]})");
            else
                setJson(res, 200, R"({"success":true})");
        });

        http.set_error_handler(httplib::Server::HandlerWithResponse([&http](const httplib::Request&, httplib::Response& res) {
            // A limit refusal comes first and gets a JSON body; after that, a body written by a
            // handler is kept, and only an empty one is filled in.
            if (auto refusal = http.limitMet(res)) {
                setJson(res, refusal->status, nlohmann::json{{"error", refusal->error}}.dump());
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(res.status == 404 ? "Not Found" : "Error " + std::to_string(res.status), "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }));
        // Runs after the handler and before the answer is written, so a client that has its
        // answer finds the request recorded.
        http.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) { record(req, res); });
    }
};

GameHost::GameHost(Options options)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
}

GameHost::~GameHost()
{
    // Joins the thread while Impl still exists; destroying a joinable std::thread would end the
    // program.
    stop();
}

void GameHost::start()
{
    if (isRunning())
        throw std::logic_error("game host already running");
    // The text is thrown away: reading it here makes a missing file fail start() and not the first
    // request.
    if (m_impl->options.staticJsonFile)
        readFile(*m_impl->options.staticJsonFile);
    if (m_impl->options.pagesDir && !std::filesystem::is_directory(*m_impl->options.pagesDir))
        throw std::runtime_error("no pages folder " + m_impl->options.pagesDir->string());
    // Checks the keys and opens the database, so it may throw; nothing has been bound by then.
    m_impl->game = std::make_unique<GameServer>(m_impl->options.dataDir, m_impl->options.receiptKey, m_impl->options.adRewardKey);

    auto server = std::make_unique<BoundedServer>(ConnectionLimits{.workers = kWorkers,
        .headBytes = kMaxHeadBytes,
        .bodyBytes = kMaxBodyBytes,
        .requestTime = kRequestTime,
        .idleTime = kIdleTime});
    // httplib's default also sets SO_REUSEPORT, which would let a second host share a port.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    m_impl->addRoutes(*server);

    const int wanted = m_impl->options.port;
    int bound = server->bind(kLoopback, wanted);
    // Releases the game server, and with it the database, so that a failed start leaves nothing
    // open.
    if (bound <= 0) {
        m_impl->game.reset();
        throw std::runtime_error("cannot bind " + std::string(kLoopback) + ":" + std::to_string(wanted));
    }
    // Holds the port actually bound, which differs from the wanted one when that is 0. Set before
    // the thread starts because answers contain baseUrl().
    m_impl->port = bound;

    // The move below hands over ownership without moving the object, so this pointer stays good
    // until stop() has joined the thread.
    BoundedServer* http = server.get();
    m_impl->server = std::move(server);
    m_impl->thread = std::thread([http] { http->listen_after_bind(); });
    // stop() only acts on a server that is running; the bound only guards against a hang.
    for (int i = 0; !http->is_running(); ++i) {
        if (i == 10000) {
            stop();
            throw std::runtime_error("game host did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void GameHost::stop()
{
    if (!m_impl->thread.joinable())
        return;
    // Wakes the balance calls waiting for a reward; otherwise the join below could last as long as
    // their wait.
    m_impl->game->stopWaiting();
    m_impl->server->stop();
    m_impl->thread.join();
    // Only after the join, since running handlers use both objects. A database kept in memory is
    // lost with the game server.
    m_impl->server.reset();
    m_impl->game.reset();
}

bool GameHost::isRunning() const
{
    // The thread stays joinable from start() until stop() joins it. No lock guards it, so start(),
    // stop() and isRunning() belong on one thread.
    return m_impl->thread.joinable();
}

int GameHost::port() const
{
    return m_impl->port.load();
}

std::string GameHost::baseUrl() const
{
    return m_impl->baseUrl();
}

std::string GameHost::reviewUrl() const
{
    return baseUrl() + kReviewPrefix;
}

std::string GameHost::staticDataText() const
{
    return m_impl->staticDataText();
}

std::vector<RecordedRequest> GameHost::requests() const
{
    // The copy is made under the lock, so the caller can walk it while handlers go on recording.
    std::lock_guard lock(m_impl->mutex);
    return {m_impl->requests.begin(), m_impl->requests.end()};
}

void GameHost::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}

} // namespace gamehost
