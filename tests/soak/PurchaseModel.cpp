/*
 * Follows purchases across killed runs in a model of transactions and compares that model with the
 * preference database and the store's ledger left on disk. While a run reports, its lines move a
 * transaction from Delivered through Finishing to Finished. After the kill, the folder check
 * settles what the lines left open: a purchase started but not reported, a finish begun but not
 * ended. It has to come after the run's last line and before the next run's first, because it
 * empties the started purchases. Throughout, an empty string means that nothing is wrong.
 */
#include "soak/PurchaseModel.hpp"

#include "soak/PurchaseRun.hpp"
#include "soak/SoakSupport.hpp"

#include "app/common/config/Environment.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"
#include "support/TempDir.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace soak {

namespace fs = std::filesystem;

namespace {

std::string productOfStoreId(const std::string& storeId)
{
    for (const Coin& coin : coins())
        if (coin.storeId == storeId)
            return coin.id;
    return "";
}

// The preference database as the kill left it, checked on a copy so the next run opens the
// very files the kill left (a connection here would checkpoint the log away).
struct Prefs {
    // The rows of the integrity check joined by "; ", which is just "ok" for a sound database.
    std::string integrity;
    bool hasBindings = false;
    std::string bindings;
    std::vector<std::string> asideKeys;
};

// Returns only why the database could not be read. What its rows say, such as a failed integrity
// check, goes into out for readCleanPrefs to judge.
std::string readPrefs(const fs::path& dataFolder, Prefs& out)
{
    testsupport::TempDir copy;
    const fs::path db = dataFolder / engine::SqlitePrefStore::kDatabaseFileName;
    // SQLite looks for the log under the database's name plus "-wal", so both files keep their
    // names in the copy. Commits not yet folded into the database live only in the log; without it
    // the copy would lack them.
    const fs::path wal = db.string() + "-wal";
    if (!fs::exists(db)) {
        out.integrity = "ok"; // killed before the first open made it
        return "";
    }
    std::error_code error;
    fs::copy_file(db, copy.path() / db.filename(), error);
    if (error)
        return "the preference database cannot be copied: " + error.message();
    // A run may leave no log; error is then still clear from the first copy and the test below
    // passes.
    if (fs::exists(wal))
        fs::copy_file(wal, copy.path() / wal.filename(), error);
    if (error)
        return "the preference log cannot be copied: " + error.message();

    sqlite3* handle = nullptr;
    const fs::path copied = copy.path() / db.filename();
    // Replaying the log needs write access. Without the create flag, a missing copy is an error
    // instead of a new, empty database.
    if (sqlite3_open_v2(copied.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : "no memory";
        sqlite3_close_v2(handle);
        return "the preference database does not open: " + message;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(handle, sqlite3_close_v2);
    // The copy goes away unread; folding its log into it on close would only cost time.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Runs one statement and hands each result row to the callback. Only SQLITE_DONE counts as
    // success, so a read that breaks off halfway is an error and not a short result.
    auto rows = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) -> std::string {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK)
            return std::string("cannot run ") + sql + ": " + sqlite3_errmsg(handle);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE ? "" : std::string(sql) + " failed: " + sqlite3_errmsg(handle);
    };
    auto text = [](sqlite3_stmt* s, int column) {
        const unsigned char* t = sqlite3_column_text(s, column);
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                 : std::string();
    };
    std::string failed = rows("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
        out.integrity += (out.integrity.empty() ? "" : "; ") + text(s, 0);
    });
    if (failed.empty())
        failed = rows("SELECT value FROM prefs WHERE key = 'PURCHASING_LIST_V3'", [&](sqlite3_stmt* s) {
            out.hasBindings = true;
            out.bindings = text(s, 0);
        });
    if (failed.empty())
        failed = rows("SELECT key FROM prefs WHERE key LIKE '%.unreadable%'",
            [&](sqlite3_stmt* s) { out.asideKeys.push_back(text(s, 0)); });
    return failed;
}

// A ledger row with the store's product id turned into the app's ("aos.coin2" into "coin_2"),
// which is the id the runs report.
struct LedgerEntry {
    std::string tx;
    std::string product;
};

std::string readLedger(const fs::path& dataFolder, std::vector<LedgerEntry>& out)
{
    std::vector<LedgerRow> entries;
    if (std::string failed = readStoreLedger(dataFolder, entries); !failed.empty())
        return failed;
    for (const LedgerRow& row : entries) {
        std::string product = productOfStoreId(row.storeId);
        if (product.empty())
            return "a ledger entry of a product the runs do not sell: " + row.tx + " " + row.storeId;
        out.push_back({row.tx, product});
    }
    return "";
}

// Reads the preferences into prefs; why they are not clean, or "".
std::string readCleanPrefs(const fs::path& dataFolder, Prefs& prefs)
{
    if (std::string failed = readPrefs(dataFolder, prefs); !failed.empty())
        return failed;
    if (prefs.integrity != "ok")
        return "the preference database fails its integrity check: " + prefs.integrity;
    if (!prefs.asideKeys.empty())
        return "a stored list did not read and was put aside as " + prefs.asideKeys.front();
    return "";
}

} // namespace

std::string checkPrefsClean(const fs::path& dataFolder)
{
    Prefs prefs;
    return readCleanPrefs(dataFolder, prefs);
}

std::string readStoreLedger(const fs::path& storeFolder, std::vector<LedgerRow>& out)
{
    const fs::path file = storeFolder / sdk::SandboxStoreSdk::kLedgerFileName;
    // Tested before the ledger itself: once an unreadable ledger has been moved away, a missing or
    // fresh file would look like a store without purchases.
    if (fs::exists(file.string() + ".unreadable"))
        return "the store put an unreadable ledger aside";
    // No file means no purchases and leaves out as it was; what the model still counts as
    // Delivered then shows up as lost in checkFolder.
    if (!fs::exists(file))
        return "";
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto ledger = nlohmann::json::parse(bytes, nullptr, false);
    if (!ledger.is_object() || !ledger.contains("purchases") || !ledger["purchases"].is_array())
        return "the store's ledger does not read: " + bytes;
    for (const auto& item : ledger["purchases"]) {
        if (!item.is_object())
            return "a ledger entry is not a record: " + item.dump();
        // A missing name yields null, which is no string, so one test catches both absence and a
        // wrong type, and the string reads further down cannot throw.
        for (const char* name : {"tx", "product", "receipt", "state"})
            if (!item.value(name, nlohmann::json()).is_string())
                return std::string("a ledger entry without its ") + name + ": " + item.dump();
        // The runs take a transaction's id from its receipt, so the ledger's tx has to equal it or
        // the model could not match the two.
        auto receipt = sdk::GooglePlayReceipt::parse(item["receipt"].get<std::string>());
        if (!receipt || receipt->orderId != item["tx"].get<std::string>())
            return "a ledger entry whose receipt does not read: " + item.dump();
        out.push_back({item["tx"].get<std::string>(), item["product"].get<std::string>(), item["state"].get<std::string>()});
    }
    return "";
}

std::string SoakFigures::summary() const
{
    std::ostringstream out;
    out << "kills:";
    for (const auto& [where, count] : kills)
        out << " " << where << " " << count << ";";
    out << " the delayed kills struck after:";
    for (const auto& [step, count] : diedAfter)
        out << " " << step << " " << count << ";";
    out << " purchases delivered " << delivered << ", finished " << finished << ", refused while unfinished "
        << refusedWhileUnfinished << "; after a kill: back with their ticket " << redeliveredWithTicket
        << ", back without a ticket (killed during their finish) " << redeliveredWithoutTicket
        << ", finished just before the kill " << finishDoneUnreported << ", confirmed as they came back after a kill during their finish "
        << confirmedOnReturn
        << ", delivered just before the kill and recovered " << deliveredUnreported << "; folder checks "
        << folderChecks;
    return out.str();
}

// Only checks: the callers have stored the ticket already, which is why tx itself is skipped.
// Finished purchases stay in m_txs, so their tickets remain taken: if "100010" belonged to one
// transaction, another that brings it is a violation. An empty ticket passes, as several purchases
// may have lost theirs.
std::string PurchaseModel::takeTicket(const std::string& ticket, const std::string& tx)
{
    if (ticket.empty())
        return "";
    for (const auto& [other, data] : m_txs)
        if (other != tx && data.ticket == ticket)
            return "ticket " + inQuotes(ticket) + " of " + other + " given to " + tx;
    return "";
}

// Judges the purchases that the pending list left out, so all "pending" lines must have been
// applied first. Unlisted and Delivered means lost; unlisted and Finishing means the interrupted
// finish went through.
std::string PurchaseModel::ready()
{
    for (auto& [tx, data] : m_txs) {
        if (data.state == State::Finished || m_listed.contains(tx))
            continue;
        // Its finish was under way: the app knew it finished and had the store consume it as
        // it came back. The next folder check sees that the store no longer holds it.
        if (data.state == State::Finishing) {
            data.state = State::Finished;
            ++figures.confirmedOnReturn;
            continue;
        }
        return "purchase " + tx + " of " + data.product + " (ticket " + inQuotes(data.ticket) + ") is lost: "
            + "the store holds it, the restarted app does not list it";
    }
    return "";
}

std::string PurchaseModel::apply(const std::string& line)
{
    std::vector<std::string> w = lineWords(line);
    if (w.empty())
        return "an empty line from the run";
    const std::string& step = w[0];
    // Counts the words after the step: "result" with product, transaction and ticket has four
    // words and meets need(3). A step tested this way that has another count falls through to the
    // last return.
    auto need = [&](std::size_t n) { return w.size() == n + 1; };

    if (step == "begin") {
        m_listed.clear();
        return "";
    }
    if (step == "error")
        return "the run failed: " + line.substr(6);
    if (step == "start" || step == "write" || step == "purchased" || step == "done")
        return "";
    if (step == "ready")
        return ready();

    if (step == "pending" && need(3)) {
        const std::string &tx = w[1], &ticket = w[2], &product = w[3];
        auto it = m_txs.find(tx);
        if (it == m_txs.end())
            return "the restarted app lists " + tx + " of " + product + ", which the store never delivered";
        Tx& data = it->second;
        if (data.state == State::Finished)
            return "purchase " + tx + " came back after its finish, with ticket " + inQuotes(ticket);
        if (!m_listed.insert(tx).second)
            return "the pending list holds " + tx + " twice";
        if (product != data.product)
            return "purchase " + tx + " of " + data.product + " came back as " + product;
        // The ticket may differ in one case only. A purchase with ticket "100010" whose finish was
        // under way may come back with "100010" or with ""; while it is still Delivered, "" is a
        // violation.
        if (ticket != data.ticket && !(data.state == State::Finishing && ticket.empty()))
            return "purchase " + tx + " came back with ticket " + inQuotes(ticket) + ", its own is " + inQuotes(data.ticket);
        if (ticket.empty())
            ++figures.redeliveredWithoutTicket;
        else
            ++figures.redeliveredWithTicket;
        // From now on the returned ticket is the purchase's own, so one that came back with "" is
        // expected with "" the next time too. The interrupted finish is forgotten, and a new one
        // has to begin with "finishing".
        data.ticket = ticket;
        data.state = State::Delivered;
        data.seenByApp = true;
        data.confirmAsked = false;
        return takeTicket(ticket, tx);
    }
    if (step == "purchase" && need(2)) {
        m_started[w[1]] = w[2];
        return "";
    }
    if (step == "result" && need(3)) {
        const std::string &product = w[1], &tx = w[2], &ticket = w[3];
        auto started = m_started.find(product);
        if (started == m_started.end())
            return "the store delivered " + tx + " of " + product + " that no run was buying";
        if (ticket != started->second)
            return "the purchase of " + product + " with ticket " + inQuotes(started->second) + " was delivered as " + tx
                + " with ticket " + inQuotes(ticket);
        if (m_txs.contains(tx))
            return "a new purchase of " + product + " got the transaction " + tx + " of an earlier one";
        m_started.erase(started);
        m_txs[tx] = Tx{product, ticket, State::Delivered, true, false};
        ++figures.delivered;
        return takeTicket(ticket, tx);
    }
    if (step == "failed" && need(2)) {
        const std::string &product = w[1], &reason = w[2];
        m_started.erase(product);
        bool unfinished = false;
        for (const auto& [tx, data] : m_txs)
            unfinished = unfinished || (data.product == product && data.state != State::Finished);
        // A refusal is right only while an earlier purchase of the same product is Delivered or
        // Finishing. Another reason, or this one with all of them finished, is a violation.
        if (reason != "DuplicateTransaction" || !unfinished)
            return "the purchase of " + product + " failed: " + reason;
        ++figures.refusedWhileUnfinished;
        return "";
    }
    if ((step == "finishing" || step == "confirm" || step == "finished") && need(1)) {
        auto it = m_txs.find(w[1]);
        if (it == m_txs.end())
            return "a run " + step + " " + w[1] + ", which the store never delivered";
        Tx& data = it->second;
        // "finishing" needs Delivered, while "confirm" and "finished" need Finishing. A second
        // "finishing" in a row, or a "finished" that nothing began, is thus out of turn.
        State wanted = step == "finishing" ? State::Delivered : State::Finishing;
        if (data.state != wanted || !data.seenByApp)
            return "a run " + step + " " + w[1] + " out of turn";
        // Asking the store leaves the state at Finishing, since the kill may come before the store
        // has acted. The flag lets checkFolder demand that the binding is gone by then.
        if (step == "confirm")
            data.confirmAsked = true;
        else
            data.state = step == "finishing" ? State::Finishing : State::Finished;
        if (step == "finished")
            ++figures.finished;
        return "";
    }
    return "a line the soak does not know: " + line;
}

// The order matters: ledger entries are matched to the model first, which adds unreported
// deliveries, then the model's purchases to the ledger, then the bindings to both. The binding
// tests rely on the states settled before them.
std::string PurchaseModel::checkFolder(const fs::path& dataFolder)
{
    ++figures.folderChecks;
    Prefs prefs;
    if (std::string failed = readCleanPrefs(dataFolder, prefs); !failed.empty())
        return failed;

    std::vector<LedgerEntry> ledger;
    if (std::string failed = readLedger(dataFolder, ledger); !failed.empty())
        return failed;
    std::set<std::string> held;
    for (const LedgerEntry& entry : ledger) {
        if (!held.insert(entry.tx).second)
            return "the store's ledger holds " + entry.tx + " twice";
        auto it = m_txs.find(entry.tx);
        if (it == m_txs.end()) {
            // Delivered just before the kill, before the page heard of it: it is the purchase
            // the run was buying, with the ticket of that purchase.
            auto started = m_started.find(entry.product);
            if (started == m_started.end())
                return "the store holds " + entry.tx + " of " + entry.product + ", which no run bought";
            // If "purchase coin_2 100011" had no outcome yet and the ledger holds an unknown
            // transaction of coin_2, that transaction enters the model as Delivered with 100011,
            // unseen by the page. The start is then used up, so a second unknown entry of coin_2
            // is a violation.
            m_txs[entry.tx] = Tx{entry.product, started->second, State::Delivered, false, false};
            m_started.erase(started);
            ++figures.deliveredUnreported;
            if (std::string taken = takeTicket(m_txs[entry.tx].ticket, entry.tx); !taken.empty())
                return taken;
            continue;
        }
        if (it->second.state == State::Finished)
            return "purchase " + entry.tx + " is still in the store's ledger after its finish";
        if (it->second.product != entry.product)
            return "the store holds " + entry.tx + " as " + entry.product + ", not " + it->second.product;
    }
    // What the killed run was buying and the store had not delivered died with it.
    m_started.clear();
    for (auto& [tx, data] : m_txs) {
        if (data.state == State::Finished || held.contains(tx))
            continue;
        // Gone from the ledger is right only for a purchase whose finish had begun: the store let
        // go of it and the run died before reporting "finished".
        if (data.state == State::Delivered)
            return "purchase " + tx + " of " + data.product + " is lost: the store no longer holds it";
        data.state = State::Finished;
        ++figures.finishDoneUnreported;
    }

    // The bindings: each product's ticket and, once delivered, its transaction.
    std::map<std::string, std::pair<std::string, std::string>> bindings;
    if (prefs.hasBindings && !prefs.bindings.empty()) {
        auto list = nlohmann::json::parse(prefs.bindings, nullptr, false);
        if (!list.is_object())
            return "the stored bindings do not read: " + prefs.bindings;
        for (const auto& [product, binding] : list.items()) {
            if (!binding.is_object() || !binding.value("ticket", nlohmann::json()).is_string()
                || !binding.value("transcationID", nlohmann::json()).is_string())
                return "the binding of " + product + " does not read: " + binding.dump();
            bindings[product] = {binding["ticket"].get<std::string>(), binding["transcationID"].get<std::string>()};
        }
    }
    for (const auto& [product, binding] : bindings) {
        const auto& [ticket, tx] = binding;
        // Such a ticket may match a purchase in the model only if that one was delivered
        // unreported: same product, not seen by the page, not finished. If 100011 waits for coin_2
        // while a purchase the page has seen holds it, one ticket would serve two purchases.
        if (tx.empty()) {
            // A ticket waiting for its delivery; it belongs to no purchase the page has seen.
            for (const auto& [other, data] : m_txs)
                if (!ticket.empty() && data.ticket == ticket
                    && (data.product != product || data.seenByApp || data.state == State::Finished))
                    return "the binding of " + product + " holds ticket " + inQuotes(ticket) + " of " + other
                        + " for the next purchase";
            continue;
        }
        auto it = m_txs.find(tx);
        if (!held.contains(tx) || it == m_txs.end())
            return "the binding of " + product + " holds " + tx + ", which the store no longer holds:"
                + " the next purchase of " + product + " would get its ticket " + inQuotes(ticket);
        if (it->second.product != product)
            return "the binding of " + product + " holds " + tx + " of " + it->second.product;
        // The binding has to go before the store is asked to confirm: after "finishing" alone it
        // may still be there, after "confirm" it may not.
        if (it->second.state == State::Finishing && it->second.confirmAsked)
            return "the binding of " + product + " still holds " + tx + " while the store confirms it";
        // A finish killed after its binding went, then a run killed after the store delivered
        // the purchase again: bound anew without a ticket, before the page heard of it.
        if (it->second.state == State::Finishing && ticket.empty())
            it->second.ticket.clear();
        // A ticket cleared just above equals the empty one on disk and passes; if the next run
        // lists the purchase, it must do so without a ticket.
        if (it->second.ticket != ticket)
            return "the binding of " + product + " holds " + tx + " with ticket " + inQuotes(ticket) + ", its own is "
                + inQuotes(it->second.ticket);
    }
    // The other direction: a Delivered purchase the page has seen needs its exact ticket and
    // transaction on disk. Unseen ones are left out, as the kill may have come before their
    // binding, and so are those Finishing, whose binding may be gone. With one binding per
    // product, two such purchases of the same product cannot both pass.
    for (const auto& [tx, data] : m_txs) {
        if (data.state != State::Delivered || !data.seenByApp)
            continue;
        auto binding = bindings.find(data.product);
        if (binding == bindings.end() || binding->second != std::pair{data.ticket, tx})
            return "purchase " + tx + " of " + data.product + " reached the page without its binding on disk";
    }
    // A confirmation asked for belongs to the killed run; the next run's finish asks anew.
    for (auto& [tx, data] : m_txs)
        data.confirmAsked = false;
    return "";
}

} // namespace soak
