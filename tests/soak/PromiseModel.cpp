/*
 * Replays the lines that page runs report into one record per transaction and answers with a
 * sentence about the first broken promise, or an empty string. While a run lives, apply takes its
 * lines in order, and the steps that bring a purchase to the page go through reach. A store event
 * is first noted in m_unsure and settled by its closing line; if the run is killed in between,
 * checkLedger settles it from the ledger, so it has to run before the next run's lines are
 * applied. checkSettled comes last. The same records drive the figures, which shards merge with
 * add.
 */
#include "soak/PromiseModel.hpp"
#include "soak/SoakSupport.hpp"

#include <algorithm>
#include <sstream>

namespace soak {


// A kill point or kind known only to the other shard starts here at 0, because operator[] creates
// it.
void PromiseFigures::add(const PromiseFigures& o)
{
    for (const auto& [at, n] : o.kills)
        kills[at] += n;
    for (const auto& [kind, n] : o.kinds)
        kinds[kind] += n;
    // Walks the plain counts through member pointers, so a count left out of kCounts would keep
    // this shard's value alone.
    for (int PromiseFigures::*count : kCounts)
        this->*count += o.*count;
}

// Kill points and kinds come out in key order, as both are sorted maps.
std::string PromiseFigures::summary() const
{
    std::ostringstream out;
    out << "kills:";
    for (const auto& [at, n] : kills)
        out << " " << at << " " << n << ";";
    out << "\nrounds by kind:";
    for (const auto& [kind, n] : kinds)
        out << " " << kind << " " << n << ";";
    out << "\ngame host restarts " << hostRestarts << "; purchases paid " << delivered << ", credited " << credited
        << " (on the server at the end " << serverCredits << "), answered already credited " << alreadyCredited << ", redelivered " << redelivered << ", finished "
        << finished << "; deferred " << deferred << ", paid later " << paid << ", cancelled " << cancelled
        << ", refused while the store held one " << refusedWhileHeld << "; duplicated " << duplicated
        << ", replayed " << replayed << "; players " << players;
    return out.str();
}

// m_deferredOrder keeps its entries after payment or cancellation, hence the filter by state. at()
// throws for an unknown transaction, so whoever erases one from m_txs must erase it here too.
std::vector<std::string> PromiseModel::deferred() const
{
    std::vector<std::string> out;
    for (const std::string& tx : m_deferredOrder)
        if (m_txs.at(tx).state == State::Deferred)
            out.push_back(tx);
    return out;
}

// Judges one arrival at the page and, if it is in order, records it. State is tested before
// tickets, so an unpaid or cancelled purchase is named as such whatever ticket it carries. A first
// arrival may also come from the pending list, when the run died before the page heard of the
// purchase.
std::string PromiseModel::reach(const std::string& tx, const std::string& ticket, const std::string& product, bool fromList)
{
    auto it = m_txs.find(tx);
    if (it == m_txs.end())
        return "the page was given " + tx + " of " + product + ", which the store never delivered";
    Tx& data = it->second;
    if (data.product != product)
        return "transaction " + tx + " of " + data.product + " reached the page as " + product;
    if (data.state == State::Deferred)
        return "deferred purchase " + tx + " of " + product + " reached the page before it was paid";
    if (data.state == State::Cancelled)
        return "cancelled purchase " + tx + " of " + product + " reached the page";
    if (data.finished)
        return "purchase " + tx + " reached the page again after its finish";
    if (data.reachedPage) {
        if (!fromList)
            return "transaction " + tx + " was delivered as a new purchase twice";
        // Example: bought with t1, it must come back with t1; an empty ticket passes once
        // finishing is set, and t2 fails either way.
        if (ticket != data.ticket && !(ticket.empty() && data.finishing))
            return "purchase " + tx + " came back with ticket " + inQuotes(ticket) + ", its own is " + inQuotes(data.ticket);
    } else if (!data.tickets.contains(ticket)) {
        return "purchase " + tx + " of " + product + " reached the page with ticket " + inQuotes(ticket)
            + ", not one it was bought with";
    }
    // Empty tickets are never given an owner, otherwise two purchases returning without one would
    // clash.
    if (!ticket.empty()) {
        // emplace leaves an existing owner in place, so the same transaction may return with its
        // ticket while another one is caught.
        auto [owner, fresh] = m_ticketOwner.emplace(ticket, tx);
        if (!fresh && owner->second != tx)
            return "ticket " + inQuotes(ticket) + " of " + owner->second + " given to " + tx;
    }
    // Fixed at the first arrival: a later empty ticket, allowed during a finish, must not
    // overwrite it.
    if (!data.reachedPage)
        data.ticket = ticket;
    data.reachedPage = true;
    data.tickets.clear();
    return "";
}

// Takes one line: the step's name, then its words. A known step with the wrong number of words
// matches no branch that counts them and ends as an unknown line.
std::string PromiseModel::apply(const std::string& line)
{
    std::vector<std::string> w = lineWords(line);
    if (w.empty())
        return "an empty line";
    const std::string& step = w[0];
    auto need = [&](std::size_t n) { return w.size() == n + 1; };
    auto known = [&](const std::string& tx) -> Tx* {
        auto it = m_txs.find(tx);
        return it == m_txs.end() ? nullptr : &it->second;
    };

    if (step == "error" || step == "refused")
        return "the run reported: " + line;
    // The pending list may name the same purchase again in each run, so duplicates are looked for
    // within one run.
    if (step == "begin") {
        m_listed.clear();
        m_buying.clear();
        m_buyingTicket.clear();
        return "";
    }
    if (step == "shown" && need(1)) {
        m_players.insert(w[1]);
        return "";
    }
    if (step == "ticket" && need(2)) {
        m_buying = w[1];
        m_buyingTicket = w[2];
        // The product's binding takes the ticket of every later attempt while its deferred
        // purchase waits; the purchase, once paid, comes with the last one.
        for (auto& [tx, data] : m_txs)
            if (data.state == State::Deferred && data.product == w[1])
                data.tickets.insert(w[2]);
        return "";
    }
    if (step == "delivered" && need(3)) {
        // A new transaction is the purchase under way; a deferred one paid while it was.
        if (!m_txs.contains(w[1])) {
            // The ticket under way is stored, not the one reported, so that reach can compare the
            // two.
            m_txs[w[1]] = Tx{w[3], State::Bought, {m_buyingTicket}};
            ++figures.delivered;
        }
        return reach(w[1], w[2], w[3], false);
    }
    // Unlike a delivery, this never creates a record: an unknown transaction fails in reach. One
    // delivered just before a kill has been entered by checkLedger by then.
    if (step == "pending" && need(3)) {
        ++figures.redelivered;
        if (!m_listed.insert(w[1]).second)
            return "the pending list holds " + w[1] + " twice";
        return reach(w[1], w[2], w[3], true);
    }
    // Fails in every case; the record only decides the wording.
    if (step == "stray" && need(2)) {
        const Tx* data = known(w[1]);
        if (data && data->state != State::Bought)
            return std::string(data->state == State::Deferred ? "deferred purchase " : "cancelled purchase ") + w[1]
                + " reached the page" + (data->state == State::Deferred ? " before it was paid" : "");
        return "the page was told of " + w[1] + " with ticket " + inQuotes(w[2]) + " while it was waiting for no such purchase";
    }
    if (step == "failed" && need(3)) {
        // The store refuses a product only while it holds a purchase of it, never a cancelled one.
        const std::string &product = w[1], &reason = w[2], &held = w[3];
        const Tx* data = known(held);
        // An empty or unknown held transaction gives a null record and so falls through to the
        // failure.
        if (reason == "DuplicateTransaction" && data && data->product == product && data->state != State::Cancelled) {
            ++figures.refusedWhileHeld;
            return "";
        }
        return "the purchase of " + product + " failed: " + reason
            + (held.empty() ? ", the store holding none of it" : ", the store holding " + held)
            + (data && data->state == State::Cancelled ? ", which was cancelled" : "");
    }
    if (step == "deferring" && need(2)) {
        if (m_txs.contains(w[1]))
            return "the run deferred " + w[1] + ", which the store had delivered";
        // Recorded before the store confirms it, so that a kill in between leaves something for
        // checkLedger to settle. The count waits for the confirmation.
        m_txs[w[1]] = Tx{w[2], State::Deferred, {m_buyingTicket}};
        m_deferredOrder.push_back(w[1]);
        m_unsure[w[1]] = Unsure::Deferring;
        return "";
    }
    if ((step == "paying" || step == "cancelling") && need(1)) {
        Tx* data = known(w[1]);
        if (!data || data->state != State::Deferred)
            return "a run " + step + " " + w[1] + ", which is not deferred";
        // The state stays Deferred until the closing line or the ledger shows that the store went
        // through with it.
        m_unsure[w[1]] = step == "paying" ? Unsure::Paying : Unsure::Cancelling;
        return "";
    }
    if ((step == "deferred" || step == "paid" || step == "cancelled") && need(1)) {
        Tx* data = known(w[1]);
        if (!data || data->state != State::Deferred)
            return "a run " + step + " " + w[1] + " out of turn";
        // The outcome is now certain, so the ledger gets no more leeway for this event.
        m_unsure.erase(w[1]);
        if (step == "deferred") {
            ++figures.deferred;
        } else if (step == "paid") {
            data->state = State::Bought;
            ++figures.paid;
            // Counted here because the transaction already has a record, and its later delivered
            // line counts new ones only.
            ++figures.delivered;
        } else {
            data->state = State::Cancelled;
            ++figures.cancelled;
        }
        return "";
    }
    if ((step == "duplicating" || step == "duplicated") && need(1)) {
        Tx* data = known(w[1]);
        if (!data || data->state != State::Bought || data->finished)
            return "a run " + step + " " + w[1] + ", which the store does not hold unconfirmed";
        // Both lines of the pair are checked, but the bool adds 1 for the closing one and 0 for
        // the opening one.
        figures.duplicated += step == "duplicated";
        return "";
    }
    if ((step == "replaying" || step == "replayed") && need(1)) {
        Tx* data = known(w[1]);
        if (!data || !data->finished)
            return "a run " + step + " " + w[1] + ", which is not finished";
        figures.replayed += step == "replayed";
        return "";
    }
    if (step == "credited" && need(3)) {
        Tx* data = known(w[1]);
        if (!data || data->state != State::Bought)
            return "the server credited " + w[1] + ", which nobody paid for";
        // Example: answers 1 then 0 for one transaction pass, while 1 then 1 bring credits to 2
        // and fail.
        if (w[2] == "1") {
            ++figures.credited;
            if (++data->credits > 1)
                return "transaction " + w[1] + " was credited twice";
        } else {
            // Its credit may have been answered to a run killed before it said so.
            ++figures.alreadyCredited;
        }
        // Either answer allows the finish, so a run that meets an earlier credit can still
        // complete the purchase.
        data->creditAnswered = true;
        return "";
    }
    if ((step == "finishing" || step == "finished") && need(1)) {
        Tx* data = known(w[1]);
        if (!data || data->state != State::Bought || !data->creditAnswered)
            return "a run " + step + " " + w[1] + " before its credit";
        // Set from the opening line on: after it, the purchase may be gone from the ledger or
        // return without a ticket.
        data->finishing = true;
        if (step == "finished" && !data->finished) {
            data->finished = true;
            m_finishedOrder.push_back(w[1]);
            ++figures.finished;
        }
        return "";
    }
    if (step == "left" && need(1)) {
        left = std::stoi(w[1]);
        return "";
    }
    if (step == "ready" || step == "ticketing" || step == "crediting" || step == "done")
        return "";
    return "a line the soak does not know: " + line;
}

// Goes through the ledger first, then through the records it did not name. Both directions are
// needed: the first finds what the store should not hold, the second what it has lost.
std::string PromiseModel::checkLedger(const std::vector<LedgerRow>& ledger)
{
    std::set<std::string> held;
    for (const LedgerRow& row : ledger) {
        // Keeps what follows the last dot, so "a.b.gems" gives "gems"; without a dot rfind gives
        // npos, which wraps to 0 and keeps the whole id.
        const std::string product = row.storeId.substr(row.storeId.rfind('.') + 1);
        const bool deferredRow = row.state == "deferred";
        if (!held.insert(row.tx).second)
            return "the store's ledger holds " + row.tx + " twice";
        auto it = m_txs.find(row.tx);
        if (it == m_txs.end()) {
            // Delivered just before the kill, before the page heard of it: the purchase under way.
            if (deferredRow || product != m_buying)
                return "the store holds " + row.tx + " of " + product + " (" + row.state + "), which no run bought";
            m_txs[row.tx] = Tx{product, State::Bought, {m_buyingTicket}};
            ++figures.delivered;
            continue;
        }
        Tx& data = it->second;
        if (data.product != product)
            return "the store holds " + row.tx + " as " + product + ", delivered as " + data.product;
        auto unsure = m_unsure.find(row.tx);
        if (data.state == State::Cancelled)
            return "the store still holds " + row.tx + " after it was cancelled";
        if (data.state == State::Bought && deferredRow)
            return "the store holds " + row.tx + " as deferred after it was paid";
        // A row still deferred while a payment or cancellation was under way changes nothing: the
        // event did not happen, and the purchase stays deferred.
        if (data.state == State::Deferred && deferredRow && unsure != m_unsure.end() && unsure->second == Unsure::Deferring)
            ++figures.deferred; // deferred just before the kill
        if (data.state == State::Deferred && !deferredRow) {
            if (unsure == m_unsure.end() || unsure->second != Unsure::Paying)
                return "the store holds deferred " + row.tx + " as " + row.state + ", which nobody paid";
            data.state = State::Bought; // paid just before the kill
            ++figures.paid;
            ++figures.delivered;
        }
    }
    // Collected first, because erasing from m_txs inside the loop would invalidate its iterator.
    std::vector<std::string> never;
    for (auto& [tx, data] : m_txs) {
        if (held.contains(tx))
            continue;
        auto unsure = m_unsure.find(tx);
        const bool was = unsure != m_unsure.end();
        // A payment under way does not excuse a missing row, since a paid purchase stays in the
        // ledger until its finish.
        if (data.state == State::Deferred) {
            if (was && unsure->second == Unsure::Cancelling) {
                data.state = State::Cancelled;
                ++figures.cancelled;
            } else if (was && unsure->second == Unsure::Deferring) {
                never.push_back(tx); // killed before the store heard of it
            } else {
                return "deferred purchase " + tx + " of " + data.product + " is lost: the store no longer holds it";
            }
        } else if (data.state == State::Bought && !data.finished) {
            // Its finish was under way: the store confirmed it before the run could say so.
            if (!data.finishing)
                return "purchase " + tx + " of " + data.product + " is lost: the store no longer holds it, unfinished";
            data.finished = true;
            m_finishedOrder.push_back(tx);
            ++figures.finished;
        }
    }
    for (const std::string& tx : never) {
        m_txs.erase(tx);
        std::erase(m_deferredOrder, tx);
    }
    // Leftover doubts would excuse a real loss after the next kill, and a leftover product would
    // let an unknown row pass as bought.
    m_unsure.clear();
    m_buying.clear();
    m_buyingTicket.clear();
    return "";
}

std::string PromiseModel::checkSettled() const
{
    // left starts at -1, so this also fails when no run ever reported its remaining list.
    if (left != 0)
        return "the last run's pending list still held " + std::to_string(left) + " purchases";
    // Cancelled purchases need nothing more; bought ones must have been finished.
    for (const auto& [tx, data] : m_txs) {
        if (data.state == State::Deferred)
            return "purchase " + tx + " of " + data.product + " is still deferred";
        if (data.state == State::Bought && !data.finished)
            return "purchase " + tx + " of " + data.product + " was never finished";
    }
    return "";
}

} // namespace soak
