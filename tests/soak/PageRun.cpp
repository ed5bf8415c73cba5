#include "soak/PageRun.hpp"
#include "soak/PageCalls.hpp"
#include "soak/Reporter.hpp"

#include "app/common/remote/Util.hpp"
#include "hosts/sim/Simulator.hpp"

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
        "finished", "ticket", "ready", "ticketing", "shown", "begin"};
    return steps;
}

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

    static const char* const products[] = {"coin_1", "coin_2", "coin_3"};
    std::mt19937_64 rng(plan.seed);
    for (int i = 0; i < plan.purchases; ++i) {
        const std::string product = products[rng() % 3];
        report.step("ticketing", product);
        auto answer = server.Post("/api/ticket", json{{"uid", uid}, {"product", product}}.dump(), "application/json");
        if (!answer || answer->status != 200)
            report.fail("no ticket for " + product);
        const std::string ticket = parseObject(answer->body).value("ticket", "");
        report.step("ticket", product + " " + ticket);
        from = page("vantrel://purchase?productid=" + product + "&ticket=" + ticket);
        const std::string js = awaitScript(from, {"puchaseCallbackResult(", "puchaseCallbackFailed("}, [&](const std::string& call) {
            std::vector<std::string> args = scriptArgs(call);
            return call.rfind("puchaseCallbackFailed(", 0) == 0 || (!args.empty() && args[0] == ticket);
        });
        std::vector<std::string> args = scriptArgs(js);
        if (js.rfind("puchaseCallbackFailed(", 0) == 0) {
            report.step("failed", field(args.empty() ? "" : args[0]) + " " + field(args.size() > 1 ? args[1] : ""));
            continue;
        }
        if (args.size() != 2)
            report.fail("a purchase result without its record: " + js);
        json record = parseObject(vantrel::Util::Base64Decoding(args[1]));
        const std::string tx = parseObject(record.value("receipt", "")).value("TransactionID", "");
        if (tx.empty())
            report.fail("a delivered purchase without a transaction: " + js);
        report.step("delivered", tx + " " + ticket + " " + record.value("productID", "?"));
        credit(ticket, args[1], tx);
    }

    if (plan.last)
        report.step("left", std::to_string(pendingList().size()));
    report.step("done");
    Reporter::waitForTheKill();
}

} // namespace soak
