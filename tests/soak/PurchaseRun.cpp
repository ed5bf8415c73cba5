/*
 * Plays one app session against the sandbox store and reports its steps as lines, so that the
 * process can be killed at a chosen one. Steps that announce an act, such as "write" or
 * "finishing", are reported before it; "result" and "finished" come after. The session opens the
 * database and the store on the same folder, reads back the unfinished purchases, finishes some of
 * them and buys new ones. Its random choices come from the plan's seed, so a plan can be replayed.
 */
#include "soak/PurchaseRun.hpp"
#include "soak/Reporter.hpp"

#include "app/common/core/ProcessState.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <unistd.h>

namespace soak {

const std::vector<Coin>& coins()
{
    static const std::vector<Coin> all = {{"coin_1", "aos.coin1"}, {"coin_2", "aos.coin2"}, {"coin_3", "aos.coin3"}};
    return all;
}

// Each name must equal the first word of a reported line, or a kill planned there never strikes.
// Nine steps make 18 fixed rounds in planFor: 0 to 8 kill exactly at the step, 9 to 17 after a
// delay.
const std::vector<std::string>& killSteps()
{
    static const std::vector<std::string> steps = {
        "begin", "start", "write", "ready", "purchase", "purchased", "result", "finishing", "confirm"};
    return steps;
}

namespace {

constexpr const char* kPlayer = "player-1";

// Reports each write before it reaches the database, so a run can be stopped right before it.
class ReportingPrefs final : public engine::PrefStore {
public:
    ReportingPrefs(engine::PrefStore& inner, Reporter& report)
        : m_inner(inner)
        , m_report(report)
    {
    }

    std::string getString(const std::string& key, const std::string& def) override { return m_inner.getString(key, def); }
    int32_t getInt(const std::string& key, int32_t def) override { return m_inner.getInt(key, def); }
    void setString(const std::string& key, const std::string& value) override
    {
        m_report.step("write", key);
        m_inner.setString(key, value);
    }
    void setInt(const std::string& key, int32_t value) override
    {
        m_report.step("write", key);
        m_inner.setInt(key, value);
    }
    bool hasKey(const std::string& key) override { return m_inner.hasKey(key); }
    // A deletion is reported as a "write" too, so a plan's occurrence counts sets and deletions
    // together.
    void deleteKey(const std::string& key) override
    {
        m_report.step("write", key);
        m_inner.deleteKey(key);
    }
    std::vector<Entry> entries() override { return m_inner.entries(); }

private:
    engine::PrefStore& m_inner;
    Reporter& m_report;
};

vantrel::PaymentData catalogue()
{
    vantrel::PaymentData payment;
    for (const Coin& coin : coins())
        payment.data.push_back({coin.id, coin.storeId, "ios." + coin.id});
    return payment;
}

// The transaction id inside the receipt JSON that the page receives.
std::string transactionOf(const std::string& storeReceipt)
{
    // The receipt is text inside the record and is parsed in its own right. What does not read
    // gives "", which the result callback reports as a failure.
    auto record = nlohmann::json::parse(storeReceipt, nullptr, false);
    if (!record.is_object() || !record.value("receipt", nlohmann::json()).is_string())
        return "";
    auto receipt = sdk::GooglePlayReceipt::parse(record["receipt"].get<std::string>());
    return receipt ? receipt->orderId : "";
}

struct Unfinished {
    std::string tx;
    std::string ticket;
    std::string product;
};

// The pending list as the page decodes it.
std::optional<std::vector<Unfinished>> decodePendingList(const std::string& answer)
{
    // An empty answer is a valid list without entries; nullopt is kept for an answer that does not
    // read.
    std::vector<Unfinished> out;
    if (answer.empty())
        return out;
    auto list = nlohmann::json::parse(vantrel::Util::Base64Decoding(answer), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    for (const auto& item : list) {
        if (!item.is_object() || !item.value("ticket", nlohmann::json()).is_string()
            || !item.value("productID", nlohmann::json()).is_string()
            || !item.value("receipt", nlohmann::json()).is_string())
            return std::nullopt;
        auto receipt = sdk::GooglePlayReceipt::parse(item["receipt"].get<std::string>());
        if (!receipt)
            return std::nullopt;
        out.push_back({receipt->orderId, item["ticket"].get<std::string>(), item["productID"].get<std::string>()});
    }
    return out;
}

} // namespace

void runPurchases(const std::filesystem::path& dataFolder, int reportFd, const RunPlan& plan)
{
    Reporter report(reportFd, plan.kill);
    report.step("begin");

    engine::ManualClock clock;
    engine::Runtime rt(clock);
    // Runs at most 600 frames of 1/60 second, ten seconds on the manual clock. The condition is
    // tested before the first frame, so something already done costs none.
    auto framesUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
        return done();
    };

    std::unique_ptr<engine::SqlitePrefStore> database;
    // The code relies on report.fail not returning: right after this block the database is
    // dereferenced.
    try {
        database = engine::SqlitePrefStore::open(dataFolder, {});
    } catch (const std::exception& error) {
        report.fail(std::string("the preference database does not open: ") + error.what());
    }
    ReportingPrefs prefs(*database, report);
    // Set before the IAPManager is first used, so that writes through these preferences are
    // reported from the start. prefs is a local and must outlive its use; the wait at the end
    // keeps it in scope.
    engine::setPrefs(&prefs);
    vantrel::resetProcessState();
    sdk::StoreFacts facts;
    facts.dataFolder = dataFolder;
    sdk::setStore(std::make_unique<sdk::SandboxStoreSdk>(facts));
    sdk::setCallObserver([&](const std::string& sdkName, const std::string& call, const nlohmann::json& args) {
        if (sdkName == "store" && call == "confirmPendingPurchase")
            report.step("confirm", field(args.value("tx", "")));
    });

    vantrel::IAPManager& iap = vantrel::IAPManager::Instance();
    report.step("start");

    std::string outcome;
    std::optional<std::string> finished;
    std::optional<std::string> pendingAnswer;
    iap.OnATWPurchaseResult = [&](const std::string& ticket, const std::string& receipt) {
        auto record = nlohmann::json::parse(receipt, nullptr, false);
        std::string product = record.is_object() ? record.value("productID", "") : "";
        std::string tx = transactionOf(receipt);
        if (product.empty() || tx.empty())
            report.fail("a delivered purchase without a product or transaction: " + receipt);
        report.step("result", product + " " + tx + " " + field(ticket));
        outcome = "result " + tx;
    };
    iap.OnATWPurchaseFailed = [&](const std::string& product, const std::string& reason) {
        report.step("failed", field(product) + " " + field(reason));
        outcome = "failed";
    };
    iap.finishPurchaseCallback = [&](const std::string& answer) { finished = answer; };
    iap.unfinishedPurchasesCallback = [&](const std::string& answer) { pendingAnswer = answer; };

    iap.InitArdoIAP(catalogue());
    if (!framesUntil([&] { return iap.isInit; }))
        report.fail("the store did not initialise");
    iap.reqPendingList();
    // No frame runs in between, so the answer must arrive within the call. A missing answer is not
    // replaced by "", which would read as an empty list.
    std::optional<std::vector<Unfinished>> unfinished = decodePendingList(pendingAnswer.value_or("?"));
    if (!pendingAnswer || !unfinished)
        report.fail("the pending list does not read: " + pendingAnswer.value_or("no answer"));
    for (const Unfinished& u : *unfinished)
        report.step("pending", field(u.tx) + " " + field(u.ticket) + " " + field(u.product));
    // Has to follow the last "pending" line, because the model now judges the purchases that were
    // not listed.
    report.step("ready");

    std::mt19937_64 rng(plan.seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto finish = [&](const std::string& tx) {
        report.step("finishing", tx);
        finished.reset();
        iap.reqPurchaseFinish(tx);
        // An optional without a value differs from "" as well, so only an empty answer passes.
        if (finished != std::string())
            report.fail("the finish of " + tx + " answered " + (finished ? "'" + *finished + "'" : "nothing"));
        report.step("finished", tx);
    };

    // About three in ten stay unfinished, so that they can come back in a later run or cause a new
    // purchase of their product to be refused.
    for (const Unfinished& u : *unfinished)
        if (chance(0.7))
            finish(u.tx);
    const int purchases = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < purchases; ++i) {
        const Coin& coin = coins()[rng() % coins().size()];
        // Rounds start ten tickets apart and a run uses at most three: round 2 may use 100020 to
        // 100022, round 3 starts at 100030. No ticket is asked for twice, which the model's ticket
        // check relies on.
        const std::string ticket = std::to_string(plan.firstTicket + i);
        report.step("purchase", coin.id + " " + ticket);
        outcome.clear();
        iap.Purchase(coin.id, ticket, kPlayer);
        report.step("purchased", coin.id);
        if (!framesUntil([&] { return !outcome.empty(); }))
            report.fail("the purchase of " + coin.id + " came to no end");
        if (outcome.rfind("result ", 0) == 0 && chance(0.6))
            finish(outcome.substr(7));
    }
    // Ends the parent's loop when the planned step never came. The process then waits, since a run
    // that exits by itself counts as a violation.
    report.step("done");
    Reporter::waitForTheKill();
}

} // namespace soak
