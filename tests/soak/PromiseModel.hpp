#pragma once

#include "soak/PurchaseModel.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace soak {

// What the promise soak saw, for its closing figures; shards add theirs up.
struct PromiseFigures {
    std::map<std::string, int> kills; // kill point -> rounds
    std::map<std::string, int> kinds; // what a round did besides buying -> rounds
    int hostRestarts = 0;
    int delivered = 0;       // purchases paid for, to be credited once
    int credited = 0;        // credits answered "credited"
    int alreadyCredited = 0; // credits answered "already credited": a purchase came back after its credit
    int redelivered = 0;     // unfinished purchases of the pending list
    int finished = 0;        // finishes that returned, or that the store confirmed before a kill
    int serverCredits = 0;   // the game server's credits at the end
    int deferred = 0;
    int paid = 0;      // deferred purchases paid later
    int cancelled = 0; // deferred purchases cancelled
    int refusedWhileHeld = 0; // purchases the store refused while it held one of the product
    int duplicated = 0;       // unconfirmed purchases the store delivered once more
    int replayed = 0;         // confirmed purchases the store delivered again
    int players = 0;

    // The counts above, for adding up and passing on.
    static constexpr int PromiseFigures::*kCounts[] = {&PromiseFigures::hostRestarts, &PromiseFigures::delivered,
        &PromiseFigures::credited, &PromiseFigures::alreadyCredited, &PromiseFigures::redelivered, &PromiseFigures::finished, &PromiseFigures::serverCredits,
        &PromiseFigures::deferred, &PromiseFigures::paid, &PromiseFigures::cancelled, &PromiseFigures::refusedWhileHeld,
        &PromiseFigures::duplicated, &PromiseFigures::replayed, &PromiseFigures::players};

    void add(const PromiseFigures& other);
    std::string summary() const;
};

// What must hold of the purchases of the page runs, kept from the lines they report (see
// runPage) and from the store's ledger after each kill:
// - a deferred purchase never reaches the page until it is paid, a cancelled one never, and
//   the store holds a cancelled one no longer;
// - a purchase reaches the page once as a new purchase, with a ticket of its own product that
//   no other transaction had; after that only through the pending list, with that ticket (or
//   none once its finish was under way), and never after its finish;
// - a purchase is refused only while the store holds another of that product, never for a
//   cancelled one;
// - each transaction is credited "credited" once, and nothing the store holds is lost.
// Each check answers "" when all holds, otherwise what was wrong.
class PromiseModel {
public:
    std::string apply(const std::string& line);
    // After a run was killed: settles what it was doing when it died from what the store holds.
    std::string checkLedger(const std::vector<LedgerRow>& ledger);
    // At the end: nothing is deferred or unconfirmed any more.
    std::string checkSettled() const;

    enum class State { Deferred, Cancelled, Bought };
    struct Tx {
        std::string product;
        State state = State::Bought;
        std::set<std::string> tickets; // those it may reach the page with, until it has
        std::string ticket;            // the one it reached the page with
        bool reachedPage = false;
        bool finishing = false;
        bool finished = false;
        int credits = 0;             // answered "credited"
        bool creditAnswered = false; // answered 2xx, credited now or before
    };
    const std::map<std::string, Tx>& transactions() const { return m_txs; }
    const std::set<std::string>& players() const { return m_players; }
    // Deferred purchases, oldest first, and finished ones, latest last.
    std::vector<std::string> deferred() const;
    const std::vector<std::string>& finishedOrder() const { return m_finishedOrder; }

    PromiseFigures figures;
    int left = -1; // the last run's pending list after it drained it

private:
    enum class Unsure { Deferring, Paying, Cancelling };

    std::string reach(const std::string& tx, const std::string& ticket, const std::string& product, bool fromList);

    std::map<std::string, Tx> m_txs;
    std::vector<std::string> m_deferredOrder;
    std::vector<std::string> m_finishedOrder;
    std::map<std::string, Unsure> m_unsure; // store events under way when the run died
    std::map<std::string, std::string> m_ticketOwner; // ticket -> the transaction it reached the page with
    std::set<std::string> m_players;
    std::set<std::string> m_listed; // what the current run's pending list held
    std::string m_buying;           // the product of the purchase under way, and its ticket
    std::string m_buyingTicket;
};

} // namespace soak
