#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace gamehost {

// One answer of the game server: an HTTP status and its JSON body.
struct ServerAnswer {
    int status = 200;
    nlohmann::json body;
};

// The game's own server: players' coins, purchase tickets, credited store transactions and
// rewarded impressions, in SQLite. Each request is one transaction; every statement is
// prepared, with the request's values bound to it. Thread safe: requests run one at a time.
//
// The coins of a product are the "coins" field of its "payment_market" row in the static data
// given with each request; the reward of an advert is the "reward" field of its "ads" row.
class GameServer {
public:
    static constexpr const char* kDatabaseFileName = "game.db";

    // Opens or creates "<dataDir>/game.db" (WAL); without a folder the database lives in memory
    // and ends with the server. receiptKey is the store's Ed25519 public key, 32 raw bytes or
    // their standard Base64; without one no receipt verifies. Throws std::runtime_error when the
    // database cannot be opened or is damaged: a server that forgot its credits would credit
    // them again, so it does not start on a fresh one in its place.
    // adRewardKey is the ad network's Ed25519 public key, in the same forms; without one no
    // reward callback verifies.
    GameServer(const std::optional<std::filesystem::path>& dataDir, const std::optional<std::string>& receiptKey,
        const std::optional<std::string>& adRewardKey = std::nullopt);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // The bodies of POST /api/ticket, /api/credit, /api/reward and /api/ad_reward_callback.
    ServerAnswer ticket(const std::string& body, const std::string& staticData);
    ServerAnswer credit(const std::string& body, const std::string& staticData);
    // Always 410: a page that shows an advert cannot tell whether it was watched.
    ServerAnswer reward(const std::string& body, const std::string& staticData);
    // The ad network's signed callback for an advert watched to the end; each event is
    // credited once.
    ServerAnswer adRewardCallback(const std::string& body, const std::string& staticData);
    // GET /api/balance: {"balance", "rewards"}, rewards being the reward callbacks credited to
    // the player. Given rewardsAfter, waits up to wait for more than that many first.
    ServerAnswer balance(const std::string& uid, std::optional<long long> rewardsAfter = std::nullopt,
        std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Answers the balance requests waiting for a reward now, and any later at once.
    void stopWaiting();
    // The longest a balance request waits for a reward.
    static constexpr std::chrono::milliseconds kMaxRewardWait{8000};

    // Longer uids and product ids are refused (400): the app's are device, store and account
    // ids of at most a few dozen characters.
    static constexpr std::size_t kMaxIdLength = 256;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gamehost
