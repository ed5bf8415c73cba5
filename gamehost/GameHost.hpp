#pragma once

#include "gamehost/RecordedRequest.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gamehost {

struct GameHostOptions {
    int port = 0; // 0: a free port chosen by the system at each start
    // Served as "/static.json" instead of the demo document: a text, or a file read at every
    // request so that edits show at the next launch. "${GAME_HOST}" in either is replaced by
    // baseUrl(), since a document written beforehand cannot know the port.
    std::optional<std::string> staticJson;
    std::optional<std::filesystem::path> staticJsonFile; // wins over staticJson
    // The folder the pages and what they load are served from, laid out as web/ is ("index.html"
    // at "/", "AppLogin.html", ...), read at every request so that a saved edit shows at the
    // next load; without one, the files of web/ built into the program. "/static.json" and
    // "/version.txt" stay the host's own.
    std::optional<std::filesystem::path> pagesDir;
    std::string jsVersion = "1"; // "/version.txt"
    // Put into the demo document as "native_aos_review_version"; absent by default, so the
    // app uses the live site unless a deep link asks for review.
    std::optional<std::string> reviewVersion;
    // The game server's folder ("game.db"); without one its database lives in memory and
    // is gone at stop().
    std::optional<std::filesystem::path> dataDir;
    // The store's Ed25519 public key that receipts are checked with: 32 raw bytes or their
    // standard Base64. Without one every credit is refused.
    std::optional<std::string> receiptKey;
    // The ad network's Ed25519 public key that reward callbacks are checked with, in the same
    // forms. Without one every reward callback is refused.
    std::optional<std::string> adRewardKey;
};

// The game host on 127.0.0.1, served from its own thread:
//   "/static.json"         the static data; the demo's game-site addresses are baseUrl()
//                          (live) and reviewUrl() (review)
//   "/version.txt"         {"js_version": ...}, also under "/review"
//   "/", "/<file>"         the page files (Pages.hpp): the game page at "/" whatever the query,
//                          the login page "/AppLogin.html", the page library and what the
//                          pages load; the same under "/review", the review site
//   DELETE "/api/v1/notifications/<id>?app_id=<app id>"
//                          the push service's cancel: {"success":true}, or 400 without app_id
//   POST "/api/ticket", "/api/credit", "/api/reward", "/api/ad_reward_callback",
//   GET "/api/balance?uid=[&rewards_after=]"
//                          the game server (GameServer), also under "/review"
// The game server's answers may be read by pages of the static data's game sites on other
// origins. Anything else is 404. Every request is recorded before it is answered; the recording keeps
// the last ones.
class GameHost {
public:
    using Options = GameHostOptions;

    // What one connection may send and how long it may take. The pages' requests are a few KB
    // at most (a credit with its store receipt) and arrive at once; the bounds are far above
    // them. A connection has kRequestTime from its turn to send its whole request, with at
    // most kIdleTime between two parts of it, and as long again to take its answer; refusals
    // are {"error": "<in words>"}. One request per connection.
    static constexpr std::size_t kMaxHeadBytes = 32 * 1024;  // request line and headers; 431 above
    static constexpr std::size_t kMaxBodyBytes = 256 * 1024; // 413 above
    static constexpr std::chrono::seconds kRequestTime{10};  // 408 after
    static constexpr std::chrono::seconds kIdleTime{5};
    // Connections served at once; more wait for a turn.
    static constexpr std::size_t kWorkers = 64;
    // requests() keeps the last kRecordedRequests, each body cut at kRecordedBodyBytes.
    static constexpr std::size_t kRecordedRequests = 256;
    static constexpr std::size_t kRecordedBodyBytes = 16 * 1024;

    explicit GameHost(Options options = {});
    ~GameHost();
    GameHost(const GameHost&) = delete;
    GameHost& operator=(const GameHost&) = delete;

    // Opens the game server's database, binds and starts serving. Throws std::runtime_error
    // when the port cannot be bound, the static-data file cannot be read, the pages folder is
    // not a folder, the receipt key is not a key or the database cannot be opened; throws
    // std::logic_error when already running.
    void start();
    // Stops serving and waits for the server thread; nothing when not running.
    void stop();
    bool isRunning() const;

    int port() const; // 0 before the first start
    std::string baseUrl() const;   // "http://127.0.0.1:<port>"
    std::string reviewUrl() const; // baseUrl() + "/review"

    // The text "/static.json" serves now. Throws std::runtime_error when the file is unreadable.
    std::string staticDataText() const;

    // Thread safe: a copy of the last kRecordedRequests received, in arrival order.
    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gamehost
