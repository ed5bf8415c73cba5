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
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string rawQuery(const httplib::Request& req)
{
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

} // namespace

struct GameHost::Impl {
    Options options;
    std::unique_ptr<BoundedServer> server;
    std::unique_ptr<GameServer> game;
    std::thread thread;
    std::atomic<int> port = 0;

    mutable std::mutex mutex;
    std::deque<RecordedRequest> requests; // the last kRecordedRequests

    std::string baseUrl() const { return std::string("http://") + kLoopback + ":" + std::to_string(port.load()); }

    std::string staticDataText() const
    {
        std::string text;
        if (options.staticJsonFile)
            text = readFile(*options.staticJsonFile);
        else if (options.staticJson)
            text = *options.staticJson;
        else
            return demoStaticData({baseUrl(), baseUrl() + kReviewPrefix, options.reviewVersion}).dump(2);
        replaceAll(text, kHostToken, baseUrl());
        return text;
    }

    void record(const httplib::Request& req, const httplib::Response& res)
    {
        RecordedRequest seen;
        seen.method = req.method;
        seen.path = req.path;
        seen.query = rawQuery(req);
        for (const auto& [key, value] : splitRawQuery(seen.query))
            seen.params.emplace_back(queryDecode(key), queryDecode(value));
        for (const auto& [name, value] : req.headers)
            if (!addedByServer(name))
                seen.headers.emplace_back(name, value);
        seen.body = req.body.substr(0, kRecordedBodyBytes);
        seen.bodySize = req.body.size();
        seen.status = res.status;
        std::lock_guard lock(mutex);
        requests.push_back(std::move(seen));
        if (requests.size() > kRecordedRequests)
            requests.pop_front();
    }

    // The game server answers with what the static data served now says of products and adverts.
    void addGameRoutes(httplib::Server& http)
    {
        using Call = ServerAnswer (GameServer::*)(const std::string&, const std::string&);
        auto answer = [](httplib::Response& res, const ServerAnswer& given) { setJson(res, given.status, given.body.dump()); };
        for (const std::string prefix : {"", kReviewPrefix}) {
            for (const auto& route : {std::pair<const char*, Call>{"/api/ticket", &GameServer::ticket},
                     {"/api/credit", &GameServer::credit}, {"/api/reward", &GameServer::reward},
                     {"/api/ad_reward_callback", &GameServer::adRewardCallback}}) {
                Call call = route.second; // a structured binding cannot be captured by clang 14
                http.Post(prefix + route.first, [this, call, answer](const httplib::Request& req, httplib::Response& res) {
                    try {
                        answer(res, (game.get()->*call)(req.body, staticDataText()));
                    } catch (const std::exception& error) {
                        answer(res, {500, nlohmann::json{{"error", error.what()}}});
                    }
                });
            }
            http.Get(prefix + "/api/balance", [this, answer](const httplib::Request& req, httplib::Response& res) {
                try {
                    // rewards_after=<n>: the page waits for the ad network's next reward.
                    std::optional<long long> after;
                    if (req.has_param("rewards_after")) {
                        const std::string text = req.get_param_value("rewards_after");
                        long long value = 0;
                        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                        if (error != std::errc() || end != text.data() + text.size() || value < 0)
                            return answer(res, {400, nlohmann::json{{"error", "\"rewards_after\" is not a count"}}});
                        after = value;
                    }
                    answer(res, game->balance(req.get_param_value("uid"), after, GameServer::kMaxRewardWait));
                } catch (const std::exception& error) {
                    answer(res, {500, nlohmann::json{{"error", error.what()}}});
                }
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

        for (Site site : {Site::Live, Site::Review}) {
            const std::string prefix = site == Site::Review ? kReviewPrefix : "";
            http.Get(prefix.empty() ? "/" : prefix, [this, site](const httplib::Request& req, httplib::Response& res) {
                PageChoices choices;
                try {
                    choices = pageChoices(staticDataText());
                } catch (const std::exception&) {
                    // The page still serves, without prepared choices.
                }
                res.set_content(gamePage(site, rawQuery(req), choices), "text/html; charset=utf-8");
            });
            http.Get(prefix + "/AppLogin.html", [site](const httplib::Request& req, httplib::Response& res) {
                res.set_content(loginPage(site, rawQuery(req)), "text/html; charset=utf-8");
            });
            http.Get(prefix + "/version.txt", [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(nlohmann::json{{"js_version", options.jsVersion}}.dump(), "text/plain; charset=utf-8");
            });
        }

        addGameRoutes(http);

        // The page library and the pages' scripts and styles, also under "/review"; the pages
        // themselves are served above.
        http.Get(R"((?:/review)?/([A-Za-z0-9_./-]+\.(js|css)))", [](const httplib::Request& req, httplib::Response& res) {
            std::optional<std::string_view> file = webFile(req.matches[1].str());
            if (!file) {
                res.status = 404;
                return;
            }
            res.set_content(std::string(*file), req.matches[2] == "js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8");
        });

        // Stands in for the push service's REST API, which refuses a request without app_id.
        http.Delete(R"(/api/v1/notifications/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("app_id").empty())
                setJson(res, 400, R"({"errors":["app_id not found"]})");
            else
                setJson(res, 200, R"({"success":true})");
        });

        http.set_error_handler(httplib::Server::HandlerWithResponse([&http](const httplib::Request&, httplib::Response& res) {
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
    stop();
}

void GameHost::start()
{
    if (isRunning())
        throw std::logic_error("game host already running");
    if (m_impl->options.staticJsonFile)
        readFile(*m_impl->options.staticJsonFile);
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
    if (bound <= 0) {
        m_impl->game.reset();
        throw std::runtime_error("cannot bind " + std::string(kLoopback) + ":" + std::to_string(wanted));
    }
    m_impl->port = bound;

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
    m_impl->game->stopWaiting();
    m_impl->server->stop();
    m_impl->thread.join();
    m_impl->server.reset();
    m_impl->game.reset();
}

bool GameHost::isRunning() const
{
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
    std::lock_guard lock(m_impl->mutex);
    return {m_impl->requests.begin(), m_impl->requests.end()};
}

void GameHost::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}

} // namespace gamehost
