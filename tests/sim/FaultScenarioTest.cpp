#include "SimFixture.hpp"

#include "app/common/remote/Util.hpp"

#include <string>
#include <vector>

namespace simtest {
namespace {

class Faults : public SimFixture {};

struct HttpCase {
    const char* name;
    json fault;
    long status;
    std::string error; // how the completion's error starts
};

class HttpFault : public SimFixture, public ::testing::WithParamInterface<HttpCase> {};

void PrintTo(const HttpCase& c, std::ostream* out)
{
    *out << c.name;
}

// The static data fails as asked, and the player is told.
TEST_P(HttpFault, FailsTheRequestItNamesAndThePlayerSeesIt)
{
    const HttpCase& c = GetParam();
    boot();
    json fault = c.fault;
    fault["do"] = "fault";
    fault["at"] = "http:/static.json";
    run(fault);
    auto out = until("popup");
    std::vector<json> faults = only(out, "fault");
    ASSERT_EQ(faults.size(), 1U);
    EXPECT_EQ(faults[0]["name"], c.fault["name"]);
    EXPECT_EQ(faults[0]["url"], m_sim->gameHostUrl() + "/static.json");
    json done;
    for (const json& e : only(out, "http_done"))
        if (e["url"] == faults[0]["url"])
            done = e;
    ASSERT_TRUE(done.is_object());
    EXPECT_EQ(done["status"], c.status);
    EXPECT_EQ(done.value("error", "").rfind(c.error, 0), 0U) << done.dump();
}

INSTANTIATE_TEST_SUITE_P(Faults, HttpFault,
    ::testing::Values(HttpCase{"status", {{"name", "status"}, {"status", 503}}, 503, "HTTP 503"},
        HttpCase{"timeout", {{"name", "timeout"}}, 0, "Timeout was reached"},
        HttpCase{"cut", {{"name", "cut"}}, 200, "transfer closed with "}),
    [](const auto& info) { return std::string(info.param.name); });

struct KillCase {
    const char* name;
    const char* at;
    bool armedAfterThePurchase; // only the writes that follow the purchase's start
};

class KillFault : public SimFixture, public ::testing::WithParamInterface<KillCase> {};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.name;
}

// Killed as the store delivers, the purchase is neither lost nor answered by the dead process:
// the next process has it pending with its ticket.
TEST_P(KillFault, StartsTheNextProcessWithThePurchasePendingAndUnanswered)
{
    const KillCase& c = GetParam();
    boot();
    reachGamePageAsGuest();
    const json kill = {{"do", "fault"}, {"name", "kill"}, {"at", c.at}};
    if (!c.armedAfterThePurchase)
        run(kill);
    page("vantrel://purchase?productid=coin_1&ticket=T-9");
    if (c.armedAfterThePurchase)
        run(kill);
    until("fault");
    until("scene", {{"name", "SplashScene"}});
    for (const std::string& js : scripts(events()))
        EXPECT_NE(js.rfind("puchaseCallback", 0), 0U) << js;
    reachGamePageAsGuest();
    std::string list = pendingList();
    EXPECT_NE(list.find("T-9"), std::string::npos) << list;
    EXPECT_NE(list.find("coin_1"), std::string::npos) << list;
}

INSTANTIATE_TEST_SUITE_P(Faults, KillFault,
    ::testing::Values(KillCase{"AtTheDelivery", "store.purchase", false},
        // The app writes its purchase list as the delivery comes, and would answer the page
        // in the same frame.
        KillCase{"AtTheWriteOfTheDelivery", "pref:PURCHASING_LIST_V3", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, AFaultTheHostCannotPutIsAnError)
{
    boot();
    auto out = run({{"do", "fault"}, {"name", "melt"}});
    ASSERT_EQ(only(out, "error").size(), 1U);
    EXPECT_EQ(only(out, "error")[0]["message"], "unknown fault \"melt\"");
}

// The faults that fire over the demo script from the seed, the game host's address taken out.
std::vector<std::string> faultsOfTheDemo(std::uint64_t seed)
{
    std::vector<std::string> faults;
    sim::Options o;
    o.faults = host::RandomFaults{seed, 0.3};
    o.keepGoing = true;
    std::string host;
    sim::Simulator simulator(o, [&](const json& e) {
        if (e["ev"] != "fault")
            return;
        json fault = e;
        if (fault.contains("url"))
            fault["url"] = fault["url"].get<std::string>().substr(host.size());
        faults.push_back(fault.dump());
    });
    host = simulator.gameHostUrl();
    for (const json& command : {json{{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 5}},
             json{{"do", "seconds"}, {"s", 2}}, json{{"do", "page"}, {"url", "applogin://req_login?type=guest&restart=0"}},
             json{{"do", "seconds"}, {"s", 3}}, json{{"do", "page"}, {"url", "vantrel://purchase?productid=coin_1&ticket=T-1"}},
             json{{"do", "seconds"}, {"s", 2}}, json{{"do", "page"}, {"url", "vantrel://purchase_pending"}},
             json{{"do", "seconds"}, {"s", 1}}})
        simulator.handle(command);
    return faults;
}

TEST_F(Faults, OneSeedGivesOneRunOfFaults)
{
    std::vector<std::string> first = faultsOfTheDemo(11);
    EXPECT_GT(first.size(), 1U);
    EXPECT_EQ(faultsOfTheDemo(11), first);
    EXPECT_NE(faultsOfTheDemo(12), first);
}

} // namespace
} // namespace simtest
