#include "soak/LineReader.hpp"
#include "soak/SoakSupport.hpp"
#include "soak/PurchaseModel.hpp"
#include "soak/PurchaseRun.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace soak {
namespace {

// The rounds of `make test`; `make soak` asks for many more through VANTREL_SOAK_ROUNDS.
// VANTREL_SOAK_SEED replays the plans and choices of a failed soak (the store's transaction
// ids and the length of a delay still vary); VANTREL_SOAK_TRACE=1 prints every step.
constexpr int kDefaultRounds = 30;

// The first rounds go through every kill step once exactly and once after a short delay, so
// that a few rounds already reach each of them; the rest are drawn at random.
RunPlan planFor(int round, std::mt19937_64& rng)
{
    const auto& steps = killSteps();
    RunPlan plan;
    plan.seed = rng();
    plan.firstTicket = 100000 + round * 10;
    const int fixed = static_cast<int>(steps.size()) * 2;
    plan.kill.step = round < fixed ? steps[static_cast<std::size_t>(round) % steps.size()] : steps[rng() % steps.size()];
    plan.kill.exact = round < fixed ? round < fixed / 2 : rng() % 2 == 0;
    // A run writes its preferences about ten times, buys one to three times and finishes up to
    // five times; it begins, starts and gets ready once.
    const std::string& step = plan.kill.step;
    const int occurrences = step == "write" ? 10 : step == "begin" || step == "start" || step == "ready" ? 1 : 3;
    plan.kill.occurrence = round < fixed ? 0 : static_cast<int>(rng() % occurrences);
    // Mostly short delays, which land inside the next write; some long ones, which reach
    // further steps.
    plan.kill.delayMicros = static_cast<int>(rng() % 2 == 0 ? rng() % 200 : rng() % 5000);
    return plan;
}

struct Round {
    std::string violation;
    std::deque<std::string> lines; // the last lines the run reported
};

// Forks a run on the folder, follows its lines through the model, kills it where the plan says
// (or once it is done), then reads what it reported before it died.
Round runRound(const std::filesystem::path& folder, const RunPlan& plan, PurchaseModel& model)
{
    Round round;
    int fds[2];
    if (::pipe(fds) != 0) {
        round.violation = "no pipe";
        return round;
    }
    pid_t child = ::fork();
    if (child < 0) {
        round.violation = "no fork";
        return round;
    }
    if (child == 0) {
        ::close(fds[0]);
        runPurchases(folder, fds[1], plan);
    }
    ::close(fds[1]);

    LineReader reader(fds[0]);
    static const bool trace = fromEnv("VANTREL_SOAK_TRACE", 0) != 0;
    auto follow = [&](const std::string& line) {
        if (trace)
            std::cerr << "soak: " << line << "\n";
        round.lines.push_back(line);
        if (round.lines.size() > 40)
            round.lines.pop_front();
        std::string violation = model.apply(line);
        if (round.violation.empty())
            round.violation = violation;
    };
    std::map<std::string, int> seen;
    std::string killedAt;
    while (killedAt.empty() && round.violation.empty()) {
        std::optional<std::string> line = reader.next();
        if (!line)
            break;
        follow(*line);
        const std::string step = line->substr(0, line->find(' '));
        int occurrence = seen[step]++;
        if (step == plan.kill.step && occurrence == plan.kill.occurrence) {
            if (!plan.kill.exact)
                std::this_thread::sleep_for(std::chrono::microseconds(plan.kill.delayMicros));
            killedAt = step + (plan.kill.exact ? " exact" : " after a delay");
        } else if (step == "done") {
            killedAt = "done";
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // What it reported before the kill reached it happened too.
    while (std::optional<std::string> line = reader.next())
        follow(*line);
    ::close(fds[0]);

    if (round.violation.empty() && killedAt.empty())
        round.violation = "the run stopped reporting before its kill";
    if (round.violation.empty() && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        round.violation = "the run ended by itself, status " + std::to_string(status);
    if (!killedAt.empty())
        ++model.figures.kills[killedAt];
    if (!plan.kill.exact && killedAt != "done" && !round.lines.empty())
        ++model.figures.diedAfter[round.lines.back().substr(0, round.lines.back().find(' '))];
    return round;
}

// Processes killed at random points of their purchases, each restarted on the data folder the
// last one left: after every kill the preference database passes its integrity check, the
// store's ledger reads, and the model of what the runs reported holds.
TEST(PurchaseKillSoak, NoPurchaseIsLostRedeliveredAfterItsFinishOrGivenAnotherTicket)
{
    const std::uint64_t seed = fromEnv("VANTREL_SOAK_SEED", std::random_device{}());
    const int rounds = static_cast<int>(fromEnv("VANTREL_SOAK_ROUNDS", kDefaultRounds));
    testsupport::TempDir folder;
    PurchaseModel model;
    std::mt19937_64 rng(seed);
    const auto started = std::chrono::steady_clock::now();

    // One more run at the end reads back what the last kill left.
    for (int round = 0; round <= rounds; ++round) {
        RunPlan plan = planFor(round, rng);
        if (round == rounds)
            plan.kill = KillPlan{"ready", 0, true, 0};
        if (fromEnv("VANTREL_SOAK_TRACE", 0) != 0)
            std::cerr << "soak: round " << round << ", " << describe(plan.kill) << "\n";
        Round r = runRound(folder.path(), plan, model);
        ASSERT_TRUE(r.violation.empty()) << failure(seed, round, plan.kill, r.lines, r.violation);
        std::string violation = model.checkFolder(folder.path());
        ASSERT_TRUE(violation.empty()) << failure(seed, round, plan.kill, r.lines, violation);
    }

    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "soak: " << rounds << " kill rounds, seed " << seed << ", " << took.count() << " ms\nsoak: "
              << model.figures.summary() << std::endl;
    if (rounds >= kDefaultRounds) {
        EXPECT_GT(model.figures.delivered, 0) << "the soak bought nothing";
    }
}

} // namespace
} // namespace soak
