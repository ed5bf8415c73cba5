#pragma once

#include "app/common/data/OrderedMap.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The ticket bound to a product and, once the store has delivered it, its transaction id.
// The stored JSON spells the second field "transcationID".
struct PurchasingDataV3 {
    std::string ticket;
    std::string transcationID;

    bool operator==(const PurchasingDataV3&) const = default;
};

// A record of the older "PURCHASING_LIST"; read once at start-up.
struct PurchasingData {
    std::string productID;
    std::string transcationID;
};

// The purchase service's stored lists: the bindings per product ("PURCHASING_LIST_V3"), and
// the two lists of earlier versions, "TICKET_LIST" (transaction id -> ticket) and
// "PURCHASING_LIST" (ticket -> product and transaction), which the start-up folds into the
// bindings; and the transactions finished last ("PURCHASE_FINISHED_LIST"). Memory changes only
// once its change is written, so memory is what is on disk.
class PurchaseLists {
public:
    // Reads the three lists, folds the older two into the bindings and writes the result. A
    // store that cannot be read or written leaves the lists as far as they got. The finished
    // transactions are read too; a list of them that does not read counts as empty.
    void loadAndMerge();

    const OrderedMap<std::string, PurchasingDataV3>& bindings() const { return m_reqTicketDataListV3; }
    const OrderedMap<std::string, std::string>& ticketList() const { return m_ticketList; }

    // Writes the bindings with productID bound to binding (unbound when empty), and only then
    // changes memory. False when the store refused the write: memory stays as it is on disk.
    [[nodiscard]] bool commitBinding(const std::string& productID, const std::optional<PurchasingDataV3>& binding);
    // Writes the ticket list without the entry of transactionID, whose ticket a written
    // binding now holds, then drops it from memory. False when the store refused the write.
    [[nodiscard]] bool takeOverFromTicketList(const std::string& transactionID);

    // Whether the page finished the transaction, among the last kFinishedKept it finished.
    bool isFinished(const std::string& transactionID) const;
    // Writes the finished list with transactionID added (the oldest dropped beyond
    // kFinishedKept), then changes memory. False when the store refused the write.
    [[nodiscard]] bool commitFinished(const std::string& transactionID);
    static constexpr std::size_t kFinishedKept = 64;

private:
    // The bindings as JSON, with changed's binding replaced (or added at the end), or left out
    // when binding is null.
    std::string bindingsText(const std::string* changed, const PurchasingDataV3* binding) const;
    std::string ticketListText(const std::string* without) const;
    [[nodiscard]] bool writeBindings(const std::string& text);
    void clearOlderLists();

    OrderedMap<std::string, PurchasingDataV3> m_reqTicketDataListV3; // product id -> binding
    OrderedMap<std::string, std::string> m_ticketList;                // transaction id -> ticket
    std::vector<std::string> m_finished;                              // oldest first

    // The sizes of the texts last written (the ticket list's as read at start-up): what a
    // rewrite reserves, so a large list is built without growing.
    std::size_t m_bindingsTextSize = 0;
    std::size_t m_ticketListTextSize = 0;

    // What the start-up merge leaves to do to the older lists once the merged list is written.
    enum class OlderLists { Cleared, KeepTicketList, DeleteTicketList };
    OlderLists m_olderLists = OlderLists::Cleared;
};

} // namespace vantrel
