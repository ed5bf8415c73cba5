#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace soak {

// One coin of the catalogue the runs sell.
struct Coin {
    std::string id;      // the app's product id
    std::string storeId; // its id in Google Play, as the store's ledger names it
};
const std::vector<Coin>& coins();

// Where a run is killed: at a step it reports, counted by occurrence. Exact: the run stops for
// good right after reporting the step. Otherwise it goes on, and the parent kills it
// delayMicros after reading the line.
struct KillPlan {
    std::string step;
    int occurrence = 0;
    bool exact = true;
    int delayMicros = 0;
};

struct RunPlan {
    KillPlan kill;
    std::uint64_t seed = 0; // the run's own choices: what it buys and what it finishes
    int firstTicket = 0;    // the tickets of its purchases count up from here
};

// One process of the app on the data folder: the real preference database and the sandbox
// store, the purchase service initialised, the unfinished purchases listed and mostly
// finished, then one to three purchases with fresh tickets, most of them finished. Every step
// is reported on reportFd as one line, a step name and its fields ("-" for an empty ticket):
//   begin | start | write KEY | pending TX TICKET PRODUCT | ready | purchase PRODUCT TICKET |
//   purchased PRODUCT | result PRODUCT TX TICKET | failed PRODUCT REASON | finishing TX |
//   confirm TX | finished TX | done | error TEXT
// "write" comes before every write of a preference; "confirm" when the store is asked to
// confirm. After "done" the run waits to be killed; after "error" it exits.
[[noreturn]] void runPurchases(const std::filesystem::path& dataFolder, int reportFd, const RunPlan& plan);

// The steps a kill may be planned at.
const std::vector<std::string>& killSteps();

} // namespace soak
