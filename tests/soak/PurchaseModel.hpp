#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace soak {

// The preference database in the folder passes its integrity check and no stored list was put
// aside: "" or what is wrong. It reads a copy, so a process may still have it open.
std::string checkPrefsClean(const std::filesystem::path& dataFolder);
// One purchase the store holds unconfirmed, as its ledger names it.
struct LedgerRow {
    std::string tx;
    std::string storeId; // the store's product id
    std::string state;   // "purchased" or "deferred"
};
// The store sandbox's ledger in its folder, its unconfirmed purchases: "" or what does not read.
std::string readStoreLedger(const std::filesystem::path& storeFolder, std::vector<LedgerRow>& out);

// What the soak has seen happen, for the closing figures.
struct SoakFigures {
    std::map<std::string, int> kills; // "step exact" / "step after a delay" -> rounds killed there
    std::map<std::string, int> diedAfter; // kills after a delay, by the last step the run reported
    int delivered = 0;                // new purchases the store delivered to a run
    int finished = 0;                 // finishes that returned
    int refusedWhileUnfinished = 0;   // purchases refused while the product had an unfinished one
    int redeliveredWithTicket = 0;    // unfinished purchases that came back with their own ticket
    int redeliveredWithoutTicket = 0; // a finish killed after the binding went, before the store confirmed: back with ""
    int finishDoneUnreported = 0;     // killed during their finish after the store confirmed: gone
    int confirmedOnReturn = 0;        // killed during their finish once known finished: confirmed at the next start
    int deliveredUnreported = 0;      // killed between the store's delivery and the page's callback
    int folderChecks = 0;             // integrity, ledger and binding checks after a kill

    std::string summary() const;
};

// What must hold of the purchases across killed processes, kept from the lines the runs report
// and checked against them and against the files a killed run leaves:
// - a purchase the store delivered and no finish has reached comes back, with its own ticket;
// - one whose finish was under way when the run was killed comes back with its own ticket,
//   with "" (the binding had gone, the store had not confirmed yet), or not at all (known
//   finished, the app had the store consume it as it came back);
// - a finished one never comes back;
// - no ticket is handed out with another transaction, and no binding holds one.
// Each check answers "" when all holds, otherwise what was wrong.
class PurchaseModel {
public:
    // One line of a run (see runPurchases).
    std::string apply(const std::string& line);

    // After a run has been killed: the preference database passes its integrity check and its
    // purchase bindings read, the store's ledger reads, and both agree with what the runs said.
    std::string checkFolder(const std::filesystem::path& dataFolder);

    SoakFigures figures;

private:
    enum class State { Delivered, Finishing, Finished };
    struct Tx {
        std::string product;
        std::string ticket;
        State state = State::Delivered;
        bool seenByApp = false;    // a run's page heard of it: its binding was written before
        bool confirmAsked = false; // the store was asked to confirm it
    };

    std::string takeTicket(const std::string& ticket, const std::string& tx);
    std::string ready();

    std::map<std::string, Tx> m_txs;
    // Purchases started and not ended yet, product -> ticket. A kill turns them into purchases
    // the store may or may not have delivered; the next folder check settles which.
    std::map<std::string, std::string> m_started;
    std::set<std::string> m_listed; // transactions the current run's pending list holds
};

} // namespace soak
