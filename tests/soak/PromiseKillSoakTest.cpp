#include "soak/LineReader.hpp"
#include "soak/SoakSupport.hpp"
#include "soak/PageRun.hpp"
#include "soak/PromiseModel.hpp"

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

// The rounds of `make test`; `make soak` asks for many more through VANTREL_SOAK_ROUNDS, in
// VANTREL_SOAK_SHARDS processes of their own.
constexpr int kDefaultRounds = 40;
// The coins of the demo's products, as its static data sells them.
const std::map<std::string, long long> kCoins = {{"coin_1", 1000}, {"coin_2", 5500}, {"coin_3", 12000}};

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
            if (std::string v = model.apply(line); r.violation.empty())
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
                    host->restart();
                    ++model.figures.hostRestarts;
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
            ++model.figures.kills[killedAt];
        return r;
    }

    // After a kill: the app's preferences open clean, and what the store holds agrees with
    // what the runs said.
    std::string checkFolder()
    {
        if (std::string v = checkPrefsClean(appFolder.path()); !v.empty())
            return v;
        std::vector<LedgerRow> ledger;
        if (std::string v = readStoreLedger(appFolder.path() / "store", ledger); !v.empty())
            return v;
        unconfirmed.clear();
        for (const LedgerRow& row : ledger)
            unconfirmed.insert(row.tx);
        return model.checkLedger(ledger);
    }

    // At the end: nothing deferred or unconfirmed is left, each purchase paid for is credited
    // once with its own ticket, nothing else is credited, and each balance is the sum of its credits.
    std::string checkEnd()
    {
        if (std::string v = model.checkSettled(); !v.empty())
            return v;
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
        if (sqlite3_prepare_v2(db, "SELECT transaction_id, uid, product, coins, ticket FROM credits", -1, &rows, nullptr) != SQLITE_OK)
            return std::string("the credits do not read: ") + sqlite3_errmsg(db);
        std::map<std::string, long long> sums;
        std::map<std::string, std::string> ticketOf; // ticket -> the transaction it credited
        std::set<std::string> credited;
        auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, column))); };
        std::string violation;
        const auto& txs = model.transactions();
        while (sqlite3_step(rows) == SQLITE_ROW && violation.empty()) {
            const std::string tx = text(0), ticket = text(4);
            auto it = txs.find(tx);
            if (it == txs.end() || it->second.state != PromiseModel::State::Bought)
                violation = "the server credited " + tx + ", which nobody paid for";
            else if (it->second.product != text(2) || kCoins.at(it->second.product) != sqlite3_column_int64(rows, 3))
                violation = "the server credited " + tx + " as " + text(2);
            else if (ticket != it->second.ticket)
                violation = "the server credited " + tx + " with ticket " + ticket + ", the page had it with " + it->second.ticket;
            else if (auto [other, fresh] = ticketOf.emplace(ticket, tx); !fresh)
                violation = "ticket " + ticket + " credited " + other->second + " and " + tx;
            sums[text(1)] += sqlite3_column_int64(rows, 3);
            credited.insert(tx);
        }
        sqlite3_finalize(rows);
        model.figures.serverCredits = static_cast<int>(credited.size());
        if (!violation.empty())
            return violation;
        long long expected = 0, total = 0;
        for (const auto& [tx, data] : txs) {
            if (data.state != PromiseModel::State::Bought)
                continue;
            if (!credited.contains(tx))
                return "purchase " + tx + " of " + data.product + " was paid for and never credited";
            expected += kCoins.at(data.product);
        }
        httplib::Client client(host->baseUrl());
        for (const std::string& uid : model.players()) {
            auto answer = client.Get("/api/balance?uid=" + uid);
            if (!answer || answer->status != 200)
                return "no balance of " + uid;
            long long balance = nlohmann::json::parse(answer->body).value("balance", -1LL);
            if (balance != sums[uid])
                return "the balance of " + uid + " is " + std::to_string(balance) + ", its credits " + std::to_string(sums[uid]);
            total += balance;
        }
        if (total != expected)
            return "the players hold " + std::to_string(total) + " coins, the purchases paid for " + std::to_string(expected);
        return "";
    }

    testsupport::TempDir appFolder;
    testsupport::TempDir serverFolder;
    gamehost::GameHostOptions options;
    std::unique_ptr<HostProcess> host;
    PromiseModel model;
    std::set<std::string> unconfirmed;
};

// A round's plan, drawn from rng alone (the same draws whatever the rounds before did), so a
// seed replays its plans; what the model holds picks the deferred purchases it settles and
// the confirmed ones the store replays.
struct RoundPlan {
    PagePlan page;
    bool restartHost = false; // at the kill, between the credit and its finish
};

RoundPlan planFor(int round, int rounds, std::mt19937_64& rng, const PromiseModel& model, std::map<std::string, int>& kinds)
{
    const auto& steps = pageKillSteps();
    PagePlan plan;
    plan.seed = rng();
    const int purchases = 1 + static_cast<int>(rng() % 3);
    const bool last = round == rounds;
    const bool restartHost = round % 4 == 3 && !last;
    for (int i = 0; i < purchases; ++i) {
        PagePurchase how;
        const std::uint64_t draw = rng();
        static constexpr PagePurchase::Defer kDefers[] = {PagePurchase::Defer::PayNow, PagePurchase::Defer::CancelNow,
            PagePurchase::Defer::Leave, PagePurchase::Defer::No};
        // The first rounds go through each way once; then about one purchase in four is deferred.
        if (i == 0 && round < 8)
            how.defer = kDefers[round % 4];
        else if (draw % 8 < 2)
            how.defer = kDefers[(draw >> 8) % 3];
        how.duplicate = (draw >> 16) % 5 == 0 || (i == 0 && round < 8 && round % 2 == 0);
        how.again = (draw >> 24) % 8 == 0 || (i == 0 && round < 8 && round % 4 == 1);
        if (last)
            how.defer = PagePurchase::Defer::No; // nothing left deferred at the end
        plan.purchases.push_back(how);
    }
    // Each deferred purchase held is settled in one round of two, paid or cancelled; the last
    // round settles them all.
    const std::uint64_t settleDraw = rng();
    const std::vector<std::string> deferred = model.deferred();
    for (std::size_t k = 0; k < deferred.size(); ++k) {
        const std::uint64_t bits = settleDraw >> (2 * (k % 32));
        if (last || bits % 2 == 0)
            plan.settle.push_back({deferred[k], model.transactions().at(deferred[k]).product, (bits >> 1) % 2 == 0});
    }
    // One round in four, the store replays one of the last confirmed purchases, well within
    // what it and the app remember of them.
    const std::uint64_t replayDraw = rng();
    const auto& finished = model.finishedOrder();
    if (replayDraw % 4 == 0 && !finished.empty()) {
        const std::size_t back = (replayDraw >> 8) % std::min<std::size_t>(16, finished.size());
        const std::string& tx = finished[finished.size() - 1 - back];
        plan.replay.push_back({tx, model.transactions().at(tx).product});
    }
    plan.duplicatePending = rng() % 3 == 0 || round % 8 == 1;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "GPA.9999-%04d-%04d-", round / 10000 % 10000, round % 10000);
    plan.deferredTx = prefix;

    if (last) {
        plan.last = true;
        plan.kill = KillPlan{"", 0, true, 0}; // runs until it is done
    } else if (restartHost) {
        plan.kill = KillPlan{"credited", 0, true, 0};
    } else {
        // The first rounds go through every step once; the rest are drawn at random.
        const int planned = round - round / 4;
        plan.kill.step = planned < static_cast<int>(steps.size()) ? steps[static_cast<std::size_t>(planned)] : steps[rng() % steps.size()];
        plan.kill.exact = rng() % 2 == 0;
        // Steps a run reports more than once may be killed at their second time too.
        static const std::set<std::string> repeated = {"crediting", "credited", "finishing", "finished", "delivered",
            "pending", "ticketing", "ticket"};
        plan.kill.occurrence = repeated.contains(plan.kill.step) ? static_cast<int>(rng() % 2) : 0;
        plan.kill.delayMicros = static_cast<int>(rng() % 2 == 0 ? rng() % 300 : rng() % 20000);
    }
    // The round goes where its kill is planned, so that the kill finds its step.
    using Defer = PagePurchase::Defer;
    PagePurchase& first = plan.purchases.front();
    const std::string& at = plan.kill.step;
    if (restartHost)
        first.defer = Defer::No;
    else if (at == "paying" || at == "paid")
        first.defer = Defer::PayNow;
    else if (at == "cancelling" || at == "cancelled")
        first.defer = Defer::CancelNow;
    else if ((at == "deferring" || at == "deferred") && first.defer == Defer::No)
        first.defer = Defer::Leave;
    else if (at == "duplicated")
        first.duplicate = true;
    else if (at == "replayed" && plan.replay.empty() && !finished.empty())
        plan.replay.push_back({finished.back(), model.transactions().at(finished.back()).product});

    auto kind = [&](const char* name, bool is) { kinds[name] += is; };
    auto any = [&](auto pred) { return std::any_of(plan.purchases.begin(), plan.purchases.end(), pred); };
    kind("deferred and paid at once", any([](const PagePurchase& p) { return p.defer == Defer::PayNow; }));
    kind("deferred and cancelled at once", any([](const PagePurchase& p) { return p.defer == Defer::CancelNow; }));
    kind("deferred and left", any([](const PagePurchase& p) { return p.defer == Defer::Leave; }));
    kind("deferred paid later", std::any_of(plan.settle.begin(), plan.settle.end(), [](const Settle& s) { return s.pay; }));
    kind("deferred cancelled later", std::any_of(plan.settle.begin(), plan.settle.end(), [](const Settle& s) { return !s.pay; }));
    kind("duplicated after delivery", any([](const PagePurchase& p) { return p.duplicate; }));
    kind("bought again while unfinished", any([](const PagePurchase& p) { return p.again; }));
    kind("duplicated after a restart", plan.duplicatePending);
    kind("replayed after its confirmation", !plan.replay.empty());
    kind("game host restarted", restartHost);
    return {plan, restartHost};
}

// One soak of `rounds` kill rounds from `seed` on folders of its own: "" or what failed, with
// how to replay it.
std::string soakFrom(std::uint64_t seed, int rounds, PromiseFigures& figures)
{
    std::mt19937_64 rng(seed);
    Soak soak;
    std::map<std::string, int> kinds;
    std::string failed;
    for (int round = 0; round <= rounds && failed.empty(); ++round) {
        auto [plan, restartHost] = planFor(round, rounds, rng, soak.model, kinds);
        plan.gameHost = soak.host->baseUrl();
        if (fromEnv("VANTREL_SOAK_TRACE", 0) != 0)
            std::cerr << "soak: round " << round << ", " << describe(plan.kill) << "\n";
        Round r = soak.round(plan, restartHost);
        std::string violation = r.violation.empty() ? soak.checkFolder() : r.violation;
        if (!violation.empty())
            failed = failure(seed, round, plan.kill, r.lines, violation, " VANTREL_SOAK_SHARDS=1");
    }
    if (failed.empty())
        if (std::string violation = soak.checkEnd(); !violation.empty())
            failed = violation + "\nreplay with VANTREL_SOAK_SEED=" + std::to_string(seed) + " VANTREL_SOAK_ROUNDS="
                + std::to_string(rounds) + " VANTREL_SOAK_SHARDS=1";
    figures = soak.model.figures;
    figures.kinds = kinds;
    figures.players = static_cast<int>(soak.model.players().size());
    return failed;
}

nlohmann::json toJson(const PromiseFigures& f)
{
    nlohmann::json counts = nlohmann::json::array();
    for (int PromiseFigures::*count : PromiseFigures::kCounts)
        counts.push_back(f.*count);
    return {{"kills", f.kills}, {"kinds", f.kinds}, {"counts", counts}};
}

PromiseFigures fromJson(const nlohmann::json& j)
{
    PromiseFigures f;
    f.kills = j.at("kills").get<std::map<std::string, int>>();
    f.kinds = j.at("kinds").get<std::map<std::string, int>>();
    std::size_t i = 0;
    for (int PromiseFigures::*count : PromiseFigures::kCounts)
        f.*count = j.at("counts").at(i++).get<int>();
    return f;
}

// Shards of the soak, each in a process of its own with its own seed (seed + its number), its
// own folders and its own game host; what each failed, and their figures added up.
std::vector<std::string> soakInShards(std::uint64_t seed, int rounds, int shards, PromiseFigures& total)
{
    if (shards <= 1) {
        PromiseFigures figures;
        std::string failed = soakFrom(seed, rounds, figures);
        total.add(figures);
        return failed.empty() ? std::vector<std::string>{} : std::vector<std::string>{failed};
    }
    std::vector<std::pair<pid_t, int>> children;
    for (int shard = 0; shard < shards; ++shard) {
        int fds[2];
        if (::pipe(fds) != 0)
            return {"no pipe"};
        pid_t child = ::fork();
        if (child < 0)
            return {"no fork"};
        if (child == 0) {
            ::close(fds[0]);
            const int own = rounds / shards + (shard < rounds % shards ? 1 : 0);
            PromiseFigures figures;
            std::string failed;
            try {
                failed = soakFrom(seed + static_cast<std::uint64_t>(shard), own, figures);
            } catch (const std::exception& error) {
                failed = std::string("shard stopped: ") + error.what();
            }
            const std::string text = nlohmann::json{{"failed", failed}, {"figures", toJson(figures)}}.dump();
            for (std::size_t done = 0; done < text.size();) {
                ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
                if (n <= 0)
                    ::_exit(2);
                done += static_cast<std::size_t>(n);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        children.emplace_back(child, fds[0]);
    }
    std::vector<std::string> failures;
    for (const auto& [child, fd] : children) {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        ::waitpid(child, nullptr, 0);
        nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
        if (!result.is_object()) {
            failures.push_back("a shard ended without its result");
            continue;
        }
        total.add(fromJson(result["figures"]));
        if (std::string failed = result.value("failed", ""); !failed.empty())
            failures.push_back(failed);
    }
    return failures;
}

// The simulator acting as the page against a game server outside it, killed at random points of
// its purchases and restarted on the same data folder; every fourth round the game host is
// restarted between a credit and its finish. The store defers some purchases (paid or
// cancelled at once, or left for a later run to settle), delivers some twice, before their
// credit and after a restart, and replays confirmed ones. A last run settles and drains what
// is left. Each purchase paid for ends credited once with its own ticket and confirmed with
// the store, none lost; no deferred or cancelled purchase reaches the page; and the
// preferences open clean after every kill.
TEST(PromiseKillSoak, EveryDeliveredPurchaseIsCreditedOnceAndConfirmedAcrossKillsAndHostRestarts)
{
    const std::uint64_t seed = fromEnv("VANTREL_SOAK_SEED", std::random_device{}());
    const int rounds = static_cast<int>(fromEnv("VANTREL_SOAK_ROUNDS", kDefaultRounds));
    const int shards = std::max(1, static_cast<int>(fromEnv("VANTREL_SOAK_SHARDS", 1)));
    const auto started = std::chrono::steady_clock::now();
    PromiseFigures figures;
    std::vector<std::string> failures = soakInShards(seed, rounds, shards, figures);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "promise soak: " << rounds << " kill rounds in " << shards << (shards == 1 ? " shard" : " shards")
              << ", seed " << seed << (shards == 1 ? "" : " (shard n: seed + n)") << ", " << took.count()
              << " ms\npromise soak: " << figures.summary() << std::endl;
    for (const std::string& failed : failures)
        ADD_FAILURE() << failed;
    if (!failures.empty())
        return;
    EXPECT_GT(figures.delivered, 0) << "the soak bought nothing";
    if (rounds >= kDefaultRounds) {
        EXPECT_GT(figures.hostRestarts, 0) << "no round restarted the game host between a credit and its finish";
        EXPECT_GT(figures.deferred, 0) << "no purchase was deferred";
        EXPECT_GT(figures.paid, 0) << "no deferred purchase was paid";
        EXPECT_GT(figures.cancelled, 0) << "no deferred purchase was cancelled";
        EXPECT_GT(figures.duplicated, 0) << "no purchase was delivered twice";
        EXPECT_GT(figures.replayed, 0) << "no confirmed purchase was replayed";
    }
}

} // namespace
} // namespace soak
