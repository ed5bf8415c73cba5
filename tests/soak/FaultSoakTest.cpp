#include "soak/PageCalls.hpp"
#include "soak/PurchaseModel.hpp"
#include "soak/SoakSupport.hpp"

#include "app/common/remote/Util.hpp"
#include "gamehost/GameServer.hpp"
#include "hosts/sim/Simulator.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace soak {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The rounds of `make test`; `make soak` asks for many more through VANTREL_SOAK_ROUNDS.
constexpr int kDefaultRounds = 20;
constexpr std::uint64_t kDefaultSeed = 1;
// The share of fault points that get a fault.
constexpr double kFaultRate = 0.08;
// Bounds of one round: driver steps, and frames a page call is waited for.
constexpr int kMaxSteps = 400;
constexpr int kAnswerFrames = 600;
constexpr int kStepFrames = 10;
// Frames the app may stand still with nothing shown before the round calls it stuck.
constexpr int kStuckFrames = 1800;
// Frames the page waits on the login page before the player taps again.
constexpr int kRetryFrames = 120;

const std::map<std::string, long long> kCoins = {{"coin_1", 1000}, {"coin_2", 5500}, {"coin_3", 12000}};
const char* const kAdvert = "9c2b4d6f8a0e1357";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// What the rounds' pages were told and did, and what must hold of it.
struct Ledger {
    std::map<std::string, std::string> ticketOfTx;  // transaction -> its ticket, when it came with one
    std::map<std::string, std::string> txOfTicket;  // ticket -> the transaction it came with
    std::map<std::string, std::string> productOfTicket; // ticket -> the product it was asked for
    std::map<std::string, std::string> productOfTx;
    std::map<std::string, int> creditedNew; // transaction -> credits answered "credited"
    std::set<std::string> uids;

    // A purchase as the page heard of it: a result or an item of the pending list.
    std::string heard(const std::string& tx, const std::string& ticket, const std::string& product)
    {
        if (tx.empty())
            return "a purchase without a transaction";
        if (auto [it, fresh] = productOfTx.emplace(tx, product); !fresh && it->second != product)
            return "transaction " + tx + " came as " + product + " and as " + it->second;
        if (ticket.empty())
            return "";
        if (auto it = productOfTicket.find(ticket); it != productOfTicket.end() && it->second != product)
            return "ticket " + ticket + " of " + it->second + " came with a purchase of " + product;
        if (auto [it, fresh] = ticketOfTx.emplace(tx, ticket); !fresh && it->second != ticket)
            return "transaction " + tx + " came with ticket " + ticket + " and with " + it->second;
        if (auto [it, fresh] = txOfTicket.emplace(ticket, tx); !fresh && it->second != tx)
            return "ticket " + ticket + " was given to " + tx + " and to " + it->second;
        return "";
    }
};

// One process of the simulator, acting as the demo page does, on the round's data folder.
class PageDriver {
public:
    PageDriver(const fs::path& folder, std::optional<host::RandomFaults> faults, Ledger& ledger, std::vector<json>& events)
        : m_ledger(ledger)
        , m_events(events)
    {
        sim::Options options;
        options.dataDir = folder;
        options.faults = faults;
        options.keepGoing = true;
        m_sim = std::make_unique<sim::Simulator>(options, [this](const json& e) { m_events.push_back(e); });
        m_server = std::make_unique<httplib::Client>(m_sim->gameHostUrl());
        m_server->set_connection_timeout(5);
        m_server->set_read_timeout(10);
        follow();
    }

    // The page's plan: each entry "buy", "ad" or "pending"; the store's readiness and the pending
    // list come first on every game page, as the demo page asks for them at its load.
    std::string drive(const std::vector<std::string>& plan, std::mt19937_64& rng)
    {
        std::size_t next = 0;
        int still = 0;
        for (int step = 0; step < kMaxSteps && next < plan.size(); ++step) {
            const std::size_t mark = m_events.size();
            if (m_quit) {
                relaunch();
            } else if (m_popups > 0) {
                press();
            } else if (m_gamePage && !m_readyAsked) {
                m_readyAsked = true;
                if (std::string v = ready(); !v.empty())
                    return v;
            } else if (m_gamePage && m_ready && !m_pendingAsked) {
                m_pendingAsked = true;
                if (std::string v = pending(); !v.empty())
                    return v;
            } else if (m_gamePage && m_ready) {
                const std::string& action = plan[next++];
                std::string v = action == "buy" ? buy(rng) : action == "ad" ? advert() : pending();
                if (!v.empty())
                    return v;
            } else if (m_gamePage && m_readyAsked && !m_ready) {
                // Not ready: the page asks again later.
                frames(60);
                m_readyAsked = false;
            } else if (m_loginPage && !m_loginAsked) {
                login();
            } else {
                frames(kStepFrames);
                // A login that came to nothing: the player taps again.
                if (m_loginPage && m_loginAsked && (m_loginWait += kStepFrames) >= kRetryFrames)
                    m_loginAsked = false;
            }
            still = progressSince(mark) ? 0 : still + kStepFrames;
            if (still >= kStuckFrames) {
                // An outside component's answer that never came is a wait the app cannot see
                // the end of; the next process starts clean.
                if (lostAnEvent()) {
                    ++stalls;
                    return "";
                }
                return "the app stood still for " + std::to_string(kStuckFrames) + " frames with nothing shown";
            }
        }
        return "";
    }

    // The store's readiness and the pending list, each pending purchase credited and finished.
    // What the pending list holds at the end, or why it could not be asked.
    std::string drain(std::size_t& left)
    {
        for (int step = 0; step < kMaxSteps && !(m_gamePage && m_ready); ++step) {
            if (m_quit)
                relaunch();
            else if (m_popups > 0)
                press();
            else if (m_gamePage && !m_readyAsked) {
                m_readyAsked = true;
                if (std::string v = ready(); !v.empty())
                    return v;
            } else if (m_gamePage && !m_ready) {
                frames(60);
                m_readyAsked = false;
            } else if (m_loginPage && !m_loginAsked) {
                login();
            } else
                frames(kStepFrames);
        }
        if (!m_gamePage || !m_ready)
            return "the last process never reached a ready store on the game page";
        if (std::string v = pending(); !v.empty())
            return v;
        std::optional<json> list = pendingList();
        if (!list)
            return "the last process gave no pending list";
        left = list->size();
        return "";
    }

    // Rounds whose app waited for good on an answer that a fault dropped.
    int stalls = 0;

private:
    void run(const json& command)
    {
        m_sim->handle(command);
        follow();
    }
    void frames(int n) { run({{"do", "frames"}, {"n", n}}); }

    void login()
    {
        m_loginAsked = true;
        m_loginWait = 0;
        run({{"do", "page"}, {"url", "applogin://req_login?type=guest&restart=0"}});
    }

    // The app closed itself after telling the player why: the player starts it again.
    void relaunch()
    {
        m_quit = false;
        run({{"do", "restart"}});
    }

    void press()
    {
        const std::size_t mark = m_events.size();
        run({{"do", "popup"}, {"button", "ok"}});
        for (std::size_t i = mark; i < m_events.size(); ++i)
            if (m_events[i]["ev"] == "error")
                run({{"do", "popup"}, {"button", "cancel"}});
    }

    // Reads what came since the last time: scenes, pages, popups and the start of each process.
    void follow()
    {
        for (; m_seen < m_events.size(); ++m_seen) {
            const json& e = m_events[m_seen];
            const std::string ev = e.value("ev", "");
            if (ev == "scene") {
                m_scene = e.value("name", "");
                m_loginPage = m_gamePage = false;
                if (m_scene == "SplashScene")
                    newProcess();
            } else if (ev == "page_finished" && e.value("status", 0) == 200) {
                const std::string url = e.value("url", "");
                if (m_scene == "IntroScene" && url.find("AppLogin.html") != std::string::npos)
                    m_loginPage = true;
                if (m_scene == "InGameScene" && !queryValue(url, "uid").empty()) {
                    m_gamePage = true;
                    m_uid = queryValue(url, "uid");
                    m_ledger.uids.insert(m_uid);
                }
            } else if (ev == "quit") {
                m_quit = true;
            } else if (ev == "popup") {
                ++m_popups;
            } else if (ev == "popup_closed" && m_popups > 0) {
                --m_popups;
            } else if (ev == "error" && e.value("message", "") == "no web view shows a page") {
                m_gamePage = m_loginPage = false;
            }
        }
    }

    // A fault dropped an outside component's event in this process.
    bool lostAnEvent() const
    {
        for (std::size_t i = m_processStart; i < m_events.size(); ++i) {
            const json& e = m_events[i];
            if (e.value("ev", "") == "fault" && e.value("name", "") == "drop")
                return true;
        }
        return false;
    }

    void newProcess()
    {
        m_processStart = m_seen;
        ++m_process;
        m_loginPage = m_gamePage = m_loginAsked = m_readyAsked = m_ready = m_pendingAsked = false;
        m_popups = 0;
        m_uid.clear();
    }

    // Something the player or the page could see, or a new process, since mark.
    bool progressSince(std::size_t mark) const
    {
        for (std::size_t i = mark; i < m_events.size(); ++i) {
            const std::string ev = m_events[i].value("ev", "");
            if (ev == "eval" || ev == "popup" || ev == "scene" || ev == "page_finished")
                return true;
        }
        return false;
    }

    // Frames until a page call that starts with one of the prefixes (and passes wanted) comes,
    // the process ends or a popup is shown.
    std::optional<std::string> await(std::size_t from, const std::vector<std::string>& prefixes,
        const std::function<bool(const std::string&)>& wanted = nullptr)
    {
        const int process = m_process;
        for (int waited = 0; waited <= kAnswerFrames; waited += kStepFrames) {
            for (std::size_t i = from; i < m_events.size(); ++i) {
                const json& e = m_events[i];
                if (e["ev"] != "eval")
                    continue;
                const std::string js = e["js"].get<std::string>();
                for (const std::string& prefix : prefixes)
                    if (startsWith(js, prefix) && (!wanted || wanted(js)))
                        return js;
            }
            if (m_process != process || m_popups > 0)
                return std::nullopt;
            frames(kStepFrames);
        }
        return std::nullopt;
    }

    // A page call that never came is a failure the player must have seen, unless the process
    // was killed or the component's answer was itself lost on the way (the app cannot know).
    std::string unanswered(std::size_t from, const std::string& what, const std::string& sdk)
    {
        for (std::size_t i = from; i < m_events.size(); ++i) {
            const json& e = m_events[i];
            const std::string ev = e.value("ev", "");
            if (ev == "popup" || ev == "nonfatal" || (ev == "scene" && e.value("name", "") == "SplashScene"))
                return "";
            if (ev == "fault" && e.value("name", "") != "duplicate" && startsWith(e.value("at", ""), sdk + "."))
                return "";
        }
        return what + " got no answer and nothing was shown";
    }

    std::size_t page(const std::string& url)
    {
        std::size_t from = m_events.size();
        run({{"do", "page"}, {"url", url}});
        return from;
    }

    std::string ready()
    {
        std::size_t from = page("vantrel://purchase_req_ready");
        std::optional<std::string> js = await(from, {"purchaseAppReady("});
        if (!js)
            return unanswered(from, "purchase_req_ready", "store");
        m_ready = scriptArgs(*js) == std::vector<std::string>{"true"};
        return "";
    }

    std::optional<json> pendingList()
    {
        std::size_t from = page("vantrel://purchase_pending");
        std::optional<std::string> js = await(from, {"unfinishedPurchasesCallback("});
        if (!js)
            return std::nullopt;
        std::vector<std::string> args = scriptArgs(*js);
        if (args.size() != 1 || args[0].empty())
            return json::array();
        json list = json::parse(vantrel::Util::Base64Decoding(args[0]), nullptr, false);
        return list.is_array() ? list : json::array();
    }

    std::string pending()
    {
        const std::size_t from = m_events.size();
        std::optional<json> list = pendingList();
        if (!list)
            return unanswered(from, "purchase_pending", "store");
        const int process = m_process;
        for (const json& item : *list) {
            if (m_process != process)
                break;
            const std::string receipt = item.value("receipt", "");
            json inner = parseObject(receipt);
            const std::string tx = inner.value("TransactionID", "");
            const std::string ticket = item.value("ticket", "");
            const std::string product = item.value("productID", "");
            if (std::string v = m_ledger.heard(tx, ticket, product); !v.empty())
                return "in the pending list: " + v;
            nlohmann::ordered_json record = {{"store", inner.value("Store", "GooglePlay")}, {"productID", product}, {"receipt", receipt}};
            if (std::string v = credit(ticket, vantrel::Util::Base64Encoding(record.dump()), tx); !v.empty())
                return v;
        }
        return "";
    }

    std::string buy(std::mt19937_64& rng)
    {
        static const char* const products[] = {"coin_1", "coin_2", "coin_3"};
        const std::string product = products[rng() % 3];
        auto answer = m_server->Post("/api/ticket", json{{"uid", m_uid}, {"product", product}}.dump(), "application/json");
        if (!answer || answer->status != 200)
            return "the game server gave no ticket for " + product;
        const std::string ticket = parseObject(answer->body).value("ticket", "");
        m_ledger.productOfTicket[ticket] = product;
        const int process = m_process;
        const std::size_t from = page("vantrel://purchase?productid=" + product + "&ticket=" + ticket);
        // An earlier purchase of the product that the store still holds answers with its own
        // ticket: the binding keeps it, and the new ticket buys nothing.
        auto earlierOfProduct = [&](const std::string& t) {
            auto known = m_ledger.productOfTicket.find(t);
            return t != ticket && known != m_ledger.productOfTicket.end() && known->second == product;
        };
        std::optional<std::string> js = await(from, {"puchaseCallbackResult(", "puchaseCallbackFailed("}, [&](const std::string& call) {
            std::vector<std::string> args = scriptArgs(call);
            return startsWith(call, "puchaseCallbackFailed(") || (!args.empty() && (args[0] == ticket || earlierOfProduct(args[0])));
        });
        if (!js)
            return unanswered(from, "the purchase of " + product + " with ticket " + ticket, "store");
        // The page died with its process: what it heard last the next process lists again.
        if (m_process != process)
            return "";
        if (startsWith(*js, "puchaseCallbackFailed("))
            return "";
        std::vector<std::string> args = scriptArgs(*js);
        if (args.size() != 2)
            return "a purchase result without its record: " + *js;
        json record = parseObject(vantrel::Util::Base64Decoding(args[1]));
        const std::string tx = parseObject(record.value("receipt", "")).value("TransactionID", "");
        if (std::string v = m_ledger.heard(tx, args[0], record.value("productID", "")); !v.empty())
            return "in a purchase result: " + v;
        return credit(args[0], args[1], tx);
    }

    // Only a credit the server answered 2xx lets the purchase be finished.
    std::string credit(const std::string& ticket, const std::string& record, const std::string& tx)
    {
        if (m_uid.empty())
            return ""; // the page went with its process
        json body = {{"uid", m_uid}, {"ticket", ticket}, {"receipt", record}};
        auto answer = m_server->Post("/api/credit", body.dump(), "application/json");
        if (!answer)
            return "the credit of " + tx + " was not answered";
        json reply = parseObject(answer->body);
        if (answer->status / 100 != 2)
            return "the game server refused the credit of " + tx + ": " + std::to_string(answer->status) + " "
                + reply.value("error", answer->body);
        if (reply.value("credited", false) && ++m_ledger.creditedNew[tx] > 1)
            return "transaction " + tx + " was credited twice";
        const std::size_t from = page("vantrel://purchase_finish?id=" + tx);
        if (!await(from, {"finishPurchaseCallback("}))
            return unanswered(from, "the finish of " + tx, "store");
        return "";
    }

    std::string advert()
    {
        std::size_t from = page(std::string("vantrel://ad_load_v2?id=") + kAdvert + "&type=1");
        if (!await(from, {"adLoadCallback("}))
            return unanswered(from, "the advert's load", "ads");
        from = page(std::string("vantrel://ad_show_v2?id=") + kAdvert + "&type=1");
        if (!await(from, {"adShowCallback("}))
            return unanswered(from, "the advert's show", "ads");
        return "";
    }

    Ledger& m_ledger;
    std::vector<json>& m_events;
    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<httplib::Client> m_server;
    std::size_t m_seen = 0;
    std::size_t m_processStart = 0;
    int m_process = 0;
    std::string m_scene;
    bool m_loginPage = false, m_gamePage = false, m_loginAsked = false;
    bool m_readyAsked = false, m_ready = false, m_pendingAsked = false;
    int m_loginWait = 0;
    bool m_quit = false;
    int m_popups = 0;
    std::string m_uid;
};

// Every request the app saw fail, it showed: a failed request of a process is followed in that
// process by a popup or a non-fatal record, unless the process was killed first. A refused
// write is not among them: where the app can go on without it, it does so unseen (the
// PrefStore's rule), and what it could lose is checked on the purchases themselves.
std::string everyFailureShown(const std::vector<json>& events)
{
    for (std::size_t i = 0; i < events.size(); ++i) {
        const json& e = events[i];
        if (e.value("ev", "") != "fault")
            continue;
        const std::string name = e.value("name", "");
        // The advert network's call to the game server is no request of the device's.
        if ((name != "status" && name != "timeout" && name != "cut")
            || e.value("url", "").find("/api/ad_reward_callback") != std::string::npos)
            continue;
        bool shown = false;
        for (std::size_t j = i + 1; j < events.size() && !shown; ++j) {
            const std::string ev = events[j].value("ev", "");
            if (ev == "popup" || ev == "nonfatal")
                shown = true;
            else if (ev == "scene" && events[j].value("name", "") == "SplashScene")
                break;
        }
        if (!shown)
            return "a fault nothing showed: " + e.dump();
    }
    return "";
}

// After the round: nothing the store delivered is left unconfirmed or uncredited, none is
// credited twice or with another purchase's ticket, and each balance is the sum of its credits.
std::string checkServer(const fs::path& folder, const Ledger& ledger)
{
    std::vector<LedgerRow> unconfirmed;
    if (std::string v = readStoreLedger(folder / "store", unconfirmed); !v.empty())
        return v;
    if (!unconfirmed.empty())
        return "the store still holds " + unconfirmed.front().tx + " unconfirmed";
    sqlite3* db = nullptr;
    const fs::path file = folder / "gamehost" / gamehost::GameServer::kDatabaseFileName;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return "the server's database does not open";
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close_v2);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT transaction_id, ticket, product, coins FROM credits", -1, &rows, nullptr) != SQLITE_OK)
        return std::string("the credits do not read: ") + sqlite3_errmsg(db);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(rows, sqlite3_finalize);
    auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, column))); };
    std::set<std::string> credited;
    std::map<std::string, std::string> txOfTicket;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const std::string tx = text(0), ticket = text(1), product = text(2);
        auto heard = ledger.productOfTx.find(tx);
        if (heard == ledger.productOfTx.end())
            return "the server credited " + tx + ", which no page heard of";
        if (heard->second != product || kCoins.at(product) != sqlite3_column_int64(rows, 3))
            return "the server credited " + tx + " as " + product;
        if (ticket != "0" && !txOfTicket.emplace(ticket, tx).second)
            return "ticket " + ticket + " was credited for " + tx + " and for " + txOfTicket[ticket];
        credited.insert(tx);
    }
    for (const auto& [tx, product] : ledger.productOfTx)
        if (!credited.contains(tx))
            return "purchase " + tx + " of " + product + " was delivered and never credited";
    return "";
}

// The round's last events that tell its story: faults, scenes, messages, page calls, popups.
std::string tail(const std::vector<json>& events, std::size_t count)
{
    static const std::set<std::string> told = {"fault", "scene", "message", "eval", "popup", "popup_closed", "nonfatal", "ignored", "quit"};
    std::vector<std::string> lines;
    for (auto it = events.rbegin(); it != events.rend() && lines.size() < count; ++it)
        if (told.contains(it->value("ev", "")))
            lines.push_back(it->dump().substr(0, 300));
    std::ostringstream out;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        out << "\n  " << *it;
    return out.str();
}

struct RoundResult {
    std::string violation;
    std::vector<json> events;
    int faults = 0;
    int kills = 0;
    int stalls = 0;
};

// One round: a fresh data folder, a process under random faults from the seed acting as the
// demo page, then one without faults that finishes what is left; then the checks.
RoundResult runRound(std::uint64_t seed)
{
    RoundResult r;
    testsupport::TempDir folder;
    Ledger ledger;
    std::mt19937_64 rng(seed);
    std::vector<std::string> plan;
    for (int i = 0, n = 4 + static_cast<int>(rng() % 6); i < n; ++i) {
        const auto pick = rng() % 5;
        plan.push_back(pick < 3 ? "buy" : pick == 3 ? "ad" : "pending");
    }
    try {
        {
            PageDriver faulty(folder.path(), host::RandomFaults{seed, kFaultRate}, ledger, r.events);
            r.violation = faulty.drive(plan, rng);
            r.stalls = faulty.stalls;
        }
        for (const json& e : r.events) {
            r.faults += e.value("ev", "") == "fault";
            r.kills += e.value("ev", "") == "fault" && e.value("name", "") == "kill";
        }
        if (r.violation.empty())
            r.violation = everyFailureShown(r.events);
        if (r.violation.empty())
            r.violation = checkPrefsClean(folder.path());
        if (!r.violation.empty())
            return r;
        std::size_t left = 0;
        {
            PageDriver clean(folder.path(), std::nullopt, ledger, r.events);
            r.violation = clean.drain(left);
        }
        if (r.violation.empty() && left != 0)
            r.violation = "the pending list still held " + std::to_string(left) + " purchases after the last process finished them";
        if (r.violation.empty())
            r.violation = checkPrefsClean(folder.path());
        if (r.violation.empty())
            r.violation = checkServer(folder.path(), ledger);
    } catch (const std::exception& e) {
        r.violation = std::string("the simulator stopped: ") + e.what();
    }
    return r;
}

// The rounds from seed on, written to fd as they go: "round R SEED" as each starts, then
// "violation" and what broke, or "done" and the figures.
void runRounds(int fd, std::uint64_t seed, int rounds)
{
    const bool trace = fromEnv("VANTREL_SOAK_TRACE", 0) != 0;
    auto say = [fd](const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            ssize_t wrote = ::write(fd, text.data() + at, text.size() - at);
            if (wrote <= 0)
                return;
            at += static_cast<std::size_t>(wrote);
        }
    };
    const auto started = std::chrono::steady_clock::now();
    int faults = 0, kills = 0, stalls = 0;
    for (int round = 0; round < rounds; ++round) {
        // Round r runs from seed + r, so each round replays alone from its own seed.
        const std::uint64_t roundSeed = seed + static_cast<std::uint64_t>(round);
        say("round " + std::to_string(round) + " " + std::to_string(roundSeed) + "\n");
        RoundResult r = runRound(roundSeed);
        if (trace)
            for (const json& e : r.events)
                std::cerr << "soak: " << e.dump() << "\n";
        faults += r.faults;
        kills += r.kills;
        stalls += r.stalls;
        if (!r.violation.empty())
            return say("violation\nround " + std::to_string(round) + ": " + r.violation + "\nreplay with VANTREL_SOAK_SEED="
                + std::to_string(roundSeed) + " VANTREL_SOAK_ROUNDS=1 (VANTREL_SOAK_TRACE=1 shows every event)"
                + "\nthe round's last events:" + tail(r.events, 30));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    say("done\nfault soak: " + std::to_string(rounds) + " rounds, seed " + std::to_string(seed) + ", " + std::to_string(faults)
        + " faults, " + std::to_string(kills) + " kills, " + std::to_string(stalls) + " rounds stalled on a dropped event, "
        + std::to_string(took.count()) + " ms" + (faults == 0 ? "\nno fault fired" : ""));
}

// The demo page's purchases, adverts and pending lists through the simulator under random
// faults of every kind, round after round, each on a data folder of its own from a seed of
// its own; after each round nothing is lost, credited twice or given another's ticket, every
// failure the app met was shown, and the preferences are clean. The rounds run in a process
// of their own: the simulator leaves threads behind, and the other soaks of this program fork,
// which a process with threads must not; a crash is then a failure of the round that met it.
// What the rounds in a child process said, and how it ended.
struct ChildRun {
    std::string said;
    int status = 0;
};

ChildRun roundsInAChild(std::uint64_t seed, int rounds)
{
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return {"violation\nno pipe", 0};
    pid_t child = ::fork();
    if (child < 0)
        return {"violation\nno fork", 0};
    if (child == 0) {
        ::close(fds[0]);
        runRounds(fds[1], seed, rounds);
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.said.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}

// "" when the rounds finished with nothing broken, else what broke and how to replay it.
std::string failureOf(const ChildRun& run)
{
    if (std::size_t at = run.said.find("violation\n"); at != std::string::npos)
        return run.said.substr(at + 10);
    if (run.said.find("done\n") == std::string::npos) {
        // The last round that started is the one that crashed.
        std::size_t last = run.said.rfind("round ");
        return "the soak's process ended without finishing (status " + std::to_string(run.status) + ")"
            + (last == std::string::npos ? std::string() : " in " + run.said.substr(last))
            + "\nreplay that round's seed with VANTREL_SOAK_ROUNDS=1";
    }
    if (!(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0))
        return "status " + std::to_string(run.status);
    return "";
}

// The demo page's purchases, adverts and pending lists through the simulator under random
// faults of every kind, round after round, each on a data folder of its own from a seed of
// its own; after each round nothing is lost, credited twice or given another's ticket, every
// failure the app met was shown, and the preferences are clean. The rounds run in a process
// of their own: the simulator leaves threads behind, and the other soaks of this program fork,
// which a process with threads must not; a crash is then a failure of the round that met it.
TEST(FaultSoak, ThePurchaseFlowKeepsItsPromisesUnderRandomFaults)
{
    const std::uint64_t seed = fromEnv("VANTREL_SOAK_SEED", kDefaultSeed);
    const int rounds = static_cast<int>(fromEnv("VANTREL_SOAK_ROUNDS", kDefaultRounds));
    ChildRun run = roundsInAChild(seed, rounds);
    std::string failure = failureOf(run);
    ASSERT_EQ(failure, "");
    const std::string figures = run.said.substr(run.said.find("done\n") + 5);
    std::cout << figures << std::endl;
    EXPECT_EQ(figures.find("no fault fired"), std::string::npos) << figures;
}

// Rounds that once met a fault of the purchase service, each alone: a finish whose writes were
// refused or cut by a kill, then another purchase of the product (61, 74: the pending purchase
// came back with the new ticket; 65, 142: the new purchase got no answer).
TEST(FaultSoak, RoundsThatOnceFoundAFaultStayMended)
{
    for (std::uint64_t seed : {61u, 65u, 74u, 142u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(failureOf(roundsInAChild(seed, 1)), "");
    }
}

} // namespace
} // namespace soak
