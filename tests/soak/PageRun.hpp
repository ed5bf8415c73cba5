#pragma once

#include "soak/PurchaseRun.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace soak {

struct PagePlan {
    KillPlan kill;
    std::uint64_t seed = 0; // what the run buys
    std::string gameHost;   // the game host the app and the page talk to
    int purchases = 1;
    bool last = false; // also asks for the pending list once more at the end and reports it
};

// One simulator process on the data folder, with the page's side of the purchases acted out
// as the demo page does it: a ticket from the game server, the purchase, the credit on the
// server with the record the app gave, and only after a credit answered 2xx the finish; at
// start, after the store is ready, every unfinished purchase is credited and finished the
// same way. Every step is reported on reportFd as one line:
//   begin | shown UID | ready | pending TX TICKET PRODUCT | ticketing PRODUCT |
//   ticket PRODUCT TICKET | delivered TX TICKET PRODUCT | failed PRODUCT REASON |
//   crediting TX | credited TX 1|0 BALANCE | refused TX STATUS TEXT | finishing TX |
//   finished TX | left N | done | error TEXT
// After "done" the run waits to be killed; after "error" it exits.
[[noreturn]] void runPage(const std::filesystem::path& dataFolder, int reportFd, const PagePlan& plan);

// The steps a kill may be planned at.
const std::vector<std::string>& pageKillSteps();

} // namespace soak
