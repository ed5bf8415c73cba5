#include "soak/LineReader.hpp"
#include "soak/SoakSupport.hpp"
#include "soak/PageRun.hpp"
#include "soak/PurchaseModel.hpp"

#include "gamehost/GameHost.hpp"
#include "gamehost/GameServer.hpp"
#include "sdk/store/StoreSigningKey.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace soak {
namespace {

namespace fs = std::filesystem;

// The rounds of `make test`; `make soak` asks for many more through VANTREL_SOAK_ROUNDS.
constexpr int kDefaultRounds = 8;
// The coins of the demo's products, as its static data sells them.
const std::map<std::string, long long> kCoins = {{"coin_1", 1000}, {"coin_2", 5500}, {"coin_3", 12000}};

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// What the page runs reported across all rounds, and what must hold of it.
struct Promise {
    std::map<std::string, std::string> delivered; // transaction -> product, as the store delivered it
    std::map<std::string, int> creditedNew;      // transaction -> credits answered "credited"
    std::set<std::string> uids;
    std::map<std::string, int> kills; // kill point -> rounds
    int hostRestarts = 0;
    int alreadyCredited = 0; // credits answered "already credited": a purchase came back after its credit
    int redelivered = 0;     // unfinished purchases of the pending list
    int finished = 0;
    int left = -1; // the last run's pending list after it drained it

    std::string apply(const std::string& line)
    {
        std::vector<std::string> w = words(line);
        if (w.empty())
            return "an empty line";
        const std::string& step = w[0];
        if (step == "error" || step == "refused" || step == "failed")
            return "the run reported: " + line;
        if (step == "shown" && w.size() == 2)
            uids.insert(w[1]);
        if ((step == "delivered" || step == "pending") && w.size() == 4) {
            if (step == "pending")
                ++redelivered;
            auto [it, fresh] = delivered.emplace(w[1], w[3]);
            if (!fresh && it->second != w[3])
                return "transaction " + w[1] + " came as " + w[3] + " and as " + it->second;
            if (step == "delivered" && !fresh)
                return "transaction " + w[1] + " was delivered as a new purchase twice";
        }
        if (step == "credited" && w.size() == 4) {
            if (w[2] == "1" && ++creditedNew[w[1]] > 1)
                return "transaction " + w[1] + " was credited twice";
            if (w[2] == "0")
                ++alreadyCredited;
        }
        if (step == "finished")
            ++finished;
        if (step == "left" && w.size() == 2)
            left = std::stoi(w[1]);
        return "";
    }
};

struct Round {
    std::string violation;
    std::deque<std::string> lines;
};

// The game host in a process of its own. The page runs are forked from the test's process,
// which must then have no threads: a child of a process with threads may find a lock taken
// for good (the sanitizers' allocator shows it at once). A restart kills it outright.
class HostProcess {
public:
    explicit HostProcess(gamehost::GameHostOptions options)
        : m_options(std::move(options))
    {
        start();
    }
    ~HostProcess() { stop(); }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    void restart()
    {
        stop();
        start();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_options.port); }

private:
    void start()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            int port = 0;
            try {
                gamehost::GameHost host(m_options);
                host.start();
                port = host.port();
                (void)!::write(ready[1], &port, sizeof port);
                for (;;)
                    ::pause();
            } catch (...) {
                (void)!::write(ready[1], &port, sizeof port);
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        int port = 0;
        bool told = ::read(ready[0], &port, sizeof port) == ssize_t(sizeof port);
        ::close(ready[0]);
        if (m_pid < 0 || !told || port == 0)
            throw std::runtime_error("the game host did not start");
        m_options.port = port; // the same address after a restart
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    gamehost::GameHostOptions m_options;
    pid_t m_pid = -1;
};

class Soak {
public:
    Soak()
    {
        // The app's store signs with the key of its data folder; the outside host checks with its half.
        options.dataDir = serverFolder.path();
        options.receiptKey = sdk::storeSigningKey(appFolder.path() / "store").publicKey;
        host = std::make_unique<HostProcess>(options);
    }

    void restartHost()
    {
        host->restart();
        ++promise.hostRestarts;
    }

    // Forks a page run, follows its lines, kills it where the plan says (restarting the game
    // host first when asked), then reads what it reported before it died.
    Round round(const PagePlan& plan, bool restartAtKill)
    {
        Round r;
        int fds[2];
        if (::pipe(fds) != 0)
            return {"no pipe", {}};
        pid_t child = ::fork();
        if (child < 0)
            return {"no fork", {}};
        if (child == 0) {
            ::close(fds[0]);
            runPage(appFolder.path(), fds[1], plan);
        }
        ::close(fds[1]);
        static const bool trace = fromEnv("VANTREL_SOAK_TRACE", 0) != 0;
        LineReader reader(fds[0]);
        auto follow = [&](const std::string& line) {
            if (trace)
                std::cerr << "soak: " << line << "\n";
            r.lines.push_back(line);
            if (r.lines.size() > 40)
                r.lines.pop_front();
            if (std::string v = promise.apply(line); r.violation.empty())
                r.violation = v;
        };
        std::map<std::string, int> seen;
        std::string killedAt;
        while (killedAt.empty() && r.violation.empty()) {
            std::optional<std::string> line = reader.next();
            if (!line)
                break;
            follow(*line);
            const std::string step = line->substr(0, line->find(' '));
            if (step == plan.kill.step && seen[step]++ == plan.kill.occurrence) {
                if (!plan.kill.exact)
                    std::this_thread::sleep_for(std::chrono::microseconds(plan.kill.delayMicros));
                killedAt = plan.kill.exact ? "at " + step : "after " + step;
                if (restartAtKill) {
                    restartHost();
                    killedAt += ", host restarted";
                }
            } else if (step == "done") {
                killedAt = "done";
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while (std::optional<std::string> line = reader.next())
            follow(*line);
        ::close(fds[0]);
        if (r.violation.empty() && killedAt.empty())
            r.violation = "the run stopped reporting before its kill";
        if (!killedAt.empty())
            ++promise.kills[killedAt];
        return r;
    }

    // After a kill: the app's preferences open clean, and whatever the store still holds
    // unconfirmed was delivered (the page may not have heard of it before the kill).
    std::string checkFolder()
    {
        if (std::string v = checkPrefsClean(appFolder.path()); !v.empty())
            return v;
        std::vector<std::pair<std::string, std::string>> ledger;
        if (std::string v = readStoreLedger(appFolder.path() / "store", ledger); !v.empty())
            return v;
        unconfirmed.clear();
        for (const auto& [tx, storeId] : ledger) {
            unconfirmed.insert(tx);
            const std::string product = storeId.substr(storeId.rfind('.') + 1);
            if (auto [it, fresh] = promise.delivered.emplace(tx, product); !fresh && it->second != product)
                return "the store holds " + tx + " as " + product + ", delivered as " + it->second;
        }
        return "";
    }

    // At the end: each delivered transaction credited once on the server and confirmed with the
    // store, nothing credited that was not delivered, and each balance the sum of its credits.
    std::string checkEnd()
    {
        if (promise.left != 0)
            return "the last run's pending list still held " + std::to_string(promise.left) + " purchases";
        if (!unconfirmed.empty())
            return "the store still holds " + *unconfirmed.begin() + " unconfirmed";
        sqlite3* db = nullptr;
        const fs::path file = serverFolder.path() / gamehost::GameServer::kDatabaseFileName;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return "the server's database does not open";
        }
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close_v2);
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT transaction_id, uid, product, coins FROM credits", -1, &rows, nullptr) != SQLITE_OK)
            return std::string("the credits do not read: ") + sqlite3_errmsg(db);
        std::map<std::string, long long> sums;
        auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, column))); };
        std::string violation;
        while (sqlite3_step(rows) == SQLITE_ROW && violation.empty()) {
            const std::string tx = text(0);
            auto it = promise.delivered.find(tx);
            if (it == promise.delivered.end())
                violation = "the server credited " + tx + ", which the store never delivered";
            else if (it->second != text(2) || kCoins.at(it->second) != sqlite3_column_int64(rows, 3))
                violation = "the server credited " + tx + " as " + text(2);
            sums[text(1)] += sqlite3_column_int64(rows, 3);
            credited.insert(tx);
        }
        sqlite3_finalize(rows);
        if (!violation.empty())
            return violation;
        for (const auto& [tx, product] : promise.delivered)
            if (!credited.contains(tx))
                return "purchase " + tx + " of " + product + " was delivered and never credited";
        long long expected = 0, total = 0;
        for (const auto& [tx, product] : promise.delivered)
            expected += kCoins.at(product);
        httplib::Client client(host->baseUrl());
        for (const std::string& uid : promise.uids) {
            auto answer = client.Get("/api/balance?uid=" + uid);
            if (!answer || answer->status != 200)
                return "no balance of " + uid;
            long long balance = nlohmann::json::parse(answer->body).value("balance", -1LL);
            if (balance != sums[uid])
                return "the balance of " + uid + " is " + std::to_string(balance) + ", its credits " + std::to_string(sums[uid]);
            total += balance;
        }
        if (total != expected)
            return "the players hold " + std::to_string(total) + " coins, the delivered purchases " + std::to_string(expected);
        return "";
    }

    std::string summary() const
    {
        std::ostringstream out;
        out << "kills:";
        for (const auto& [at, n] : promise.kills)
            out << " " << at << " " << n << ";";
        out << " game host restarts " << promise.hostRestarts << "; delivered " << promise.delivered.size()
            << ", credited " << credited.size() << ", answered already credited " << promise.alreadyCredited
            << ", redelivered " << promise.redelivered << ", finished " << promise.finished << ", players "
            << promise.uids.size();
        return out.str();
    }

    testsupport::TempDir appFolder;
    testsupport::TempDir serverFolder;
    gamehost::GameHostOptions options;
    std::unique_ptr<HostProcess> host;
    Promise promise;
    std::set<std::string> unconfirmed;
    std::set<std::string> credited;
};

// The simulator acting as the page against a game server outside it, killed at random points of
// its purchases and restarted on the same data folder; every fourth round the game host is
// restarted between a credit and its finish. A last run drains what is left. Each delivered
// transaction ends credited once and confirmed with the store, none lost, none credited twice,
// and the preferences open clean after every kill.
TEST(PromiseKillSoak, EveryDeliveredPurchaseIsCreditedOnceAndConfirmedAcrossKillsAndHostRestarts)
{
    const std::uint64_t seed = fromEnv("VANTREL_SOAK_SEED", std::random_device{}());
    const int rounds = static_cast<int>(fromEnv("VANTREL_SOAK_ROUNDS", kDefaultRounds));
    std::mt19937_64 rng(seed);
    Soak soak;
    const auto& steps = pageKillSteps();
    const auto started = std::chrono::steady_clock::now();
    std::size_t planned = 0; // rounds with a planned kill point

    for (int round = 0; round <= rounds; ++round) {
        PagePlan plan;
        plan.seed = rng();
        plan.gameHost = soak.host->baseUrl();
        plan.purchases = 1 + static_cast<int>(rng() % 3);
        const bool restartHost = round % 4 == 3 && round < rounds;
        if (round == rounds) {
            plan.last = true;
            plan.kill = KillPlan{"", 0, true, 0}; // runs until it is done
        } else if (restartHost) {
            plan.kill = KillPlan{"credited", 0, true, 0};
        } else {
            // The first rounds go through every step once; the rest are drawn at random.
            plan.kill.step = planned < steps.size() ? steps[planned] : steps[rng() % steps.size()];
            ++planned;
            plan.kill.exact = rng() % 2 == 0;
            plan.kill.occurrence = plan.kill.step == "begin" || plan.kill.step == "shown" || plan.kill.step == "ready" ? 0 : static_cast<int>(rng() % 2);
            plan.kill.delayMicros = static_cast<int>(rng() % 2 == 0 ? rng() % 300 : rng() % 20000);
        }
        if (fromEnv("VANTREL_SOAK_TRACE", 0) != 0)
            std::cerr << "soak: round " << round << ", " << describe(plan.kill) << "\n";
        Round r = soak.round(plan, restartHost);
        ASSERT_TRUE(r.violation.empty()) << failure(seed, round, plan.kill, r.lines, r.violation);
        std::string violation = soak.checkFolder();
        ASSERT_TRUE(violation.empty()) << failure(seed, round, plan.kill, r.lines, violation);
    }
    std::string violation = soak.checkEnd();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "promise soak: " << rounds << " kill rounds, seed " << seed << ", " << took.count() << " ms\npromise soak: "
              << soak.summary() << std::endl;
    ASSERT_TRUE(violation.empty()) << violation << "\nreplay with VANTREL_SOAK_SEED=" << seed << " VANTREL_SOAK_ROUNDS=" << rounds;
    EXPECT_GT(soak.promise.delivered.size(), 0U) << "the soak bought nothing";
    if (rounds >= 4) {
        EXPECT_GT(soak.promise.hostRestarts, 0) << "no round restarted the game host between a credit and its finish";
    }
}

} // namespace
} // namespace soak
