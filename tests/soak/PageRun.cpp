#include "soak/PageRun.hpp"
#include "soak/PageCalls.hpp"
#include "soak/Reporter.hpp"

#include "app/common/remote/Util.hpp"
#include "hosts/sim/Simulator.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <random>
#include <unistd.h>

namespace soak {

using nlohmann::json;

const std::vector<std::string>& pageKillSteps()
{
    // Those around the credit and the finish first, so that a few rounds already reach them.
    static const std::vector<std::string> steps = {"crediting", "finishing", "delivered", "credited", "pending",
        "deferred", "paid", "cancelled", "duplicated", "replayed", "deferring", "paying", "cancelling", "finished",
        "ticket", "ready", "ticketing", "shown", "begin"};
    return steps;
}

namespace {

// The transaction of a purchase result's record, "" when it names none.
std::string resultTx(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return "";
    json record = parseObject(vantrel::Util::Base64Decoding(args[1]));
    return parseObject(record.value("receipt", "")).value("TransactionID", "");
}

} // namespace

void runPage(const std::filesystem::path& dataFolder, int reportFd, const PagePlan& plan)
{
    Reporter report(reportFd, plan.kill);
    report.step("begin");

    std::vector<json> events;
    sim::Options options;
    options.gameHost = plan.gameHost;
    options.dataDir = dataFolder;
    sim::Simulator simulator(options, [&](const json& e) { events.push_back(e); });
    auto run = [&](const json& command) { simulator.handle(command); };
    auto until = [&](const std::string& ev, const json& match) {
        std::size_t from = events.size();
        run({{"do", "until"}, {"ev", ev}, {"match", match}, {"timeout", 30}});
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i]["ev"] == "timeout" || events[i]["ev"] == "error")
                report.fail("waiting for " + ev + " " + match.dump() + ": " + events[i].dump());
    };
    // The first page call since event `from` that starts with one of the prefixes and passes
    // `wanted`; frames run until it comes.
    auto awaitScript = [&](std::size_t from, const std::vector<std::string>& prefixes,
                           const std::function<bool(const std::string&)>& wanted = nullptr) -> std::string {
        for (int round = 0; round < 100; ++round) {
            for (; from < events.size(); ++from) {
                const json& e = events[from];
                if (e["ev"] == "error" || e["ev"] == "eval_dropped")
                    report.fail("the page saw " + e.dump());
                if (e["ev"] != "eval")
                    continue;
                const std::string js = e["js"].get<std::string>();
                for (const std::string& prefix : prefixes)
                    if (js.rfind(prefix, 0) == 0 && (!wanted || wanted(js)))
                        return js;
            }
            run({{"do", "until"}, {"ev", "eval"}, {"timeout", 5}});
        }
        report.fail("no page call " + prefixes.front());
    };
    auto page = [&](const std::string& url) {
        std::size_t from = events.size();
        run({{"do", "page"}, {"url", url}});
        return from;
    };
    // One event of the store, as the store would send it; the store must take it.
    auto storeEvent = [&](const std::string& product, const std::string& tx, const char* state) {
        std::size_t from = events.size();
        json command = {{"do", "sdk"}, {"sdk", "store"}, {"event", "deliver"}, {"product", product}, {"tx", tx}};
        if (state)
            command["state"] = state;
        run(command);
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i]["ev"] == "error")
                report.fail("the store refused " + command.dump() + ": " + events[i].dump());
    };
    // Purchase results since event `from` with a ticket other than `awaited` are reported.
    auto strays = [&](std::size_t from, const std::optional<std::string>& awaited) {
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i]["ev"] != "eval")
                continue;
            const std::string js = events[i]["js"].get<std::string>();
            std::vector<std::string> args = scriptArgs(js);
            if (js.rfind("puchaseCallbackResult(", 0) == 0 && (args.empty() || args[0] != awaited))
                report.step("stray", field(resultTx(args)) + " " + field(args.empty() ? "" : args[0]));
        }
    };
    // A few frames for whatever the app makes of a store event; the page must hear nothing.
    auto quiet = [&](std::size_t from) {
        run({{"do", "frames"}, {"n", 3}});
        strays(from, std::nullopt);
    };
    // The store's event, reported before and after.
    auto storeStep = [&](const char* before, const char* after, const std::string& product, const std::string& tx,
                         const char* state) {
        std::size_t from = events.size();
        report.step(before, tx);
        storeEvent(product, tx, state);
        report.step(after, tx);
        quiet(from);
    };

    until("scene", {{"name", "IntroScene"}});
    until("page_finished", {{"status", 200}});
    page("applogin://req_login?type=guest&restart=0");
    until("scene", {{"name", "InGameScene"}});
    until("page_finished", {{"status", 200}});
    std::string uid;
    for (const json& e : events)
        if (e["ev"] == "page_finished")
            uid = queryValue(e.value("url", ""), "uid");
    if (uid.empty())
        report.fail("the game page's address names no player");
    report.step("shown", uid);

    httplib::Client server(plan.gameHost);
    server.set_connection_timeout(10);
    server.set_read_timeout(30);

    auto finish = [&](const std::string& tx) {
        report.step("finishing", tx);
        std::size_t from = page("vantrel://purchase_finish?id=" + tx);
        std::vector<std::string> args = scriptArgs(awaitScript(from, {"finishPurchaseCallback("}));
        if (args.size() != 1 || !args[0].empty())
            report.fail("the finish of " + tx + " answered " + (args.empty() ? "nothing" : args[0]));
        report.step("finished", tx);
    };
    // Only a credit the server answered 2xx lets the purchase be finished.
    auto credit = [&](const std::string& ticket, const std::string& receipt, const std::string& tx) {
        report.step("crediting", tx);
        json body = {{"uid", uid}, {"ticket", ticket}, {"receipt", receipt}};
        auto answer = server.Post("/api/credit", body.dump(), "application/json");
        if (!answer)
            report.fail("the credit of " + tx + " was not answered: " + httplib::to_string(answer.error()));
        json reply = parseObject(answer->body);
        if (answer->status / 100 != 2) {
            report.step("refused", tx + " " + std::to_string(answer->status) + " " + reply.value("error", answer->body));
            return;
        }
        report.step("credited", tx + " " + (reply.value("credited", false) ? "1" : "0") + " "
                + std::to_string(reply.value("balance", -1LL)));
        finish(tx);
    };
    auto pendingList = [&]() {
        std::size_t from = page("vantrel://purchase_pending");
        std::vector<std::string> args = scriptArgs(awaitScript(from, {"unfinishedPurchasesCallback("}));
        if (args.size() != 1)
            report.fail("the pending list came without its argument");
        if (args[0].empty())
            return json::array();
        json list = json::parse(vantrel::Util::Base64Decoding(args[0]), nullptr, false);
        if (!list.is_array())
            report.fail("the pending list does not read: " + args[0]);
        return list;
    };

    std::size_t from = page("vantrel://purchase_req_ready");
    std::vector<std::string> ready = scriptArgs(awaitScript(from, {"purchaseAppReady("}));
    if (ready != std::vector<std::string>{"true"})
        report.fail("the store is not ready");
    report.step("ready");

    for (const Settle& settle : plan.settle) {
        if (settle.pay)
            storeStep("paying", "paid", settle.product, settle.tx, "purchased");
        else
            storeStep("cancelling", "cancelled", settle.product, settle.tx, "cancelled");
    }
    for (const auto& [tx, product] : plan.replay)
        storeStep("replaying", "replayed", product, tx, nullptr);
    if (plan.duplicatePending)
        for (const json& item : pendingList()) {
            const std::string tx = parseObject(item.value("receipt", "")).value("TransactionID", "");
            storeStep("duplicating", "duplicated", item.value("productID", ""), tx, nullptr);
        }

    // Each unfinished purchase rebuilt into the record a fresh purchase brings, as the page does.
    for (const json& item : pendingList()) {
        const std::string receipt = item.value("receipt", "");
        json inner = parseObject(receipt);
        const std::string tx = inner.value("TransactionID", "");
        const std::string ticket = item.value("ticket", "");
        const std::string product = item.value("productID", "");
        report.step("pending", field(tx) + " " + field(ticket) + " " + field(product));
        nlohmann::ordered_json record = {{"store", inner.value("Store", "GooglePlay")}, {"productID", product}, {"receipt", receipt}};
        credit(ticket, vantrel::Util::Base64Encoding(record.dump()), tx);
    }

    // The purchase of the product the store holds, so that it refuses another; "" when none.
    auto storeHolds = [&](const std::string& product) -> std::string {
        auto* store = dynamic_cast<sdk::SandboxStoreSdk*>(sdk::findSandbox("store"));
        if (!store)
            report.fail("no store sandbox");
        const std::string suffix = "." + product;
        for (const auto& entry : store->ledger())
            if (entry.storeSpecificId.ends_with(suffix))
                return entry.transactionID;
        return "";
    };

    // Asks the page's purchase of the product with a fresh ticket; the purchase's ticket and
    // the first event after the ticket.
    auto buy = [&](const std::string& product) {
        report.step("ticketing", product);
        auto issued = server.Post("/api/ticket", json{{"uid", uid}, {"product", product}}.dump(), "application/json");
        if (!issued || issued->status != 200)
            report.fail("no ticket for " + product);
        const std::string ticket = parseObject(issued->body).value("ticket", "");
        report.step("ticket", product + " " + ticket);
        return std::pair{ticket, page("vantrel://purchase?productid=" + product + "&ticket=" + ticket)};
    };
    // The page's answer to its purchase: the record of a result with its ticket, or "" after
    // reporting the failure.
    auto answer = [&](std::size_t from, const std::string& ticket) -> std::string {
        // The first answer is this purchase's: any other result is one the page did not ask for.
        const std::string js = awaitScript(from, {"puchaseCallbackResult(", "puchaseCallbackFailed("});
        std::vector<std::string> args = scriptArgs(js);
        strays(from, ticket);
        if (js.rfind("puchaseCallbackFailed(", 0) == 0) {
            const std::string product = args.empty() ? "" : args[0];
            report.step("failed", field(product) + " " + field(args.size() > 1 ? args[1] : "") + " " + field(storeHolds(product)));
            return "";
        }
        if (args.size() != 2 || args[0] != ticket)
            report.fail("a purchase result without its record or with another ticket: " + js);
        return args[1];
    };
    static const char* const products[] = {"coin_1", "coin_2", "coin_3"};
    std::mt19937_64 rng(plan.seed);
    std::string again; // a product whose deferred purchase was cancelled: bought next
    for (std::size_t i = 0; i < plan.purchases.size(); ++i) {
        const PagePurchase& how = plan.purchases[i];
        const std::string product = again.empty() ? products[rng() % 3] : again;
        again.clear();
        auto [ticket, from] = buy(product);
        if (how.defer != PagePurchase::Defer::No && storeHolds(product).empty()) {
            // The store answers this purchase deferred, in place of selling it.
            const std::string tx = plan.deferredTx + std::to_string(10000 + i);
            report.step("deferring", tx + " " + product);
            storeEvent(product, tx, "deferred");
            report.step("deferred", tx);
            quiet(from);
            if (how.defer == PagePurchase::Defer::Leave)
                continue;
            if (how.defer == PagePurchase::Defer::CancelNow) {
                storeStep("cancelling", "cancelled", product, tx, "cancelled");
                again = product;
                continue;
            }
            // Paid while the page waits: its answer is this purchase, with its ticket.
            report.step("paying", tx);
            storeEvent(product, tx, "purchased");
            report.step("paid", tx);
        }
        const std::string record = answer(from, ticket);
        if (record.empty())
            continue;
        const std::string tx = resultTx({ticket, record});
        if (tx.empty())
            report.fail("a delivered purchase without a transaction: " + record);
        report.step("delivered", tx + " " + ticket + " " + parseObject(vantrel::Util::Base64Decoding(record)).value("productID", "?"));
        if (how.duplicate)
            storeStep("duplicating", "duplicated", product, tx, nullptr);
        if (how.again) {
            // Bought again while unfinished: the store refuses it, and its duplicate of the
            // first one must not answer the second.
            auto [secondTicket, secondFrom] = buy(product);
            report.step("duplicating", tx);
            storeEvent(product, tx, nullptr);
            report.step("duplicated", tx);
            if (!answer(secondFrom, secondTicket).empty())
                report.fail("the store sold " + product + " again while it held " + tx);
        }
        credit(ticket, record, tx);
    }

    if (plan.last)
        report.step("left", std::to_string(pendingList().size()));
    report.step("done");
    Reporter::waitForTheKill();
}

} // namespace soak
