#pragma once

#include "soak/PurchaseRun.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace soak {

// What the store does with one purchase of a run besides selling it.
struct PagePurchase {
    enum class Defer { No, PayNow, CancelNow, Leave };
    Defer defer = Defer::No; // delivered deferred, then paid or cancelled at once, or left deferred
    bool duplicate = false;  // delivered once more before its credit
    bool again = false;      // before its credit the page buys the same product, while the store delivers it once more
};

// A deferred purchase of an earlier run that this one pays or cancels.
struct Settle {
    std::string tx;
    std::string product;
    bool pay = true;
};

struct PagePlan {
    KillPlan kill;
    std::uint64_t seed = 0; // what the run buys
    std::string gameHost;   // the game host the app and the page talk to
    std::vector<PagePurchase> purchases;
    std::string deferredTx; // the transaction ids of its deferred purchases: this, then their number
    // Once the store is ready: deferred purchases paid or cancelled, confirmed ones the store
    // replays (transaction, product), and each purchase the store brought back delivered once more.
    std::vector<Settle> settle;
    std::vector<std::pair<std::string, std::string>> replay;
    bool duplicatePending = false;
    bool last = false; // also asks for the pending list once more at the end and reports it
};

// One simulator process on the data folder, with the page's side of the purchases acted out
// as the demo page does it: a ticket from the game server, the purchase, the credit on the
// server with the record the app gave, and only after a credit answered 2xx the finish; at
// start, after the store is ready, every unfinished purchase is credited and finished the
// same way. The store's events of the plan (deferred, paid, cancelled, duplicated, replayed
// deliveries) are injected into the store sandbox as a real store would send them. Every step
// is reported on reportFd as one line ("-" for an empty field):
//   begin | shown UID | ready | pending TX TICKET PRODUCT | ticketing PRODUCT |
//   ticket PRODUCT TICKET | delivered TX TICKET PRODUCT | failed PRODUCT REASON HELD |
//   crediting TX | credited TX 1|0 BALANCE | refused TX STATUS TEXT | finishing TX |
//   finished TX | deferring TX PRODUCT | deferred TX | paying TX | paid TX | cancelling TX |
//   cancelled TX | duplicating TX | duplicated TX | replaying TX | replayed TX |
//   stray TX TICKET | left N | done | error TEXT
// HELD is the purchase of the product the store holds as it refuses one, "-" when none.
// "...ing" comes before the store's event, the step itself after it; "stray" is a purchase
// result the page was not waiting for. After "done" the run waits to be killed; after
// "error" it exits.
[[noreturn]] void runPage(const std::filesystem::path& dataFolder, int reportFd, const PagePlan& plan);

// The steps a kill may be planned at.
const std::vector<std::string>& pageKillSteps();

} // namespace soak
