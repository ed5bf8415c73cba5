/*
 * Fetches a ticket from a host's embedded game server over HTTP, signs a matching receipt and has
 * it credited. A second host on the same data folder then gets the same request and must refuse it
 * with the balance unchanged, which shows that the record of used receipts survives the host.
 */
#include "hosts/common/HostCore.hpp"

#include "engine/Clock.hpp"
#include "gamehost/GameHost.hpp"
#include "sdk/store/AccountId.hpp"
#include "sdk/store/GooglePlayReceipt.hpp"
#include "sdk/store/StoreSigningKey.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "support/TempDir.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

json post(const host::HostCore& core, const std::string& path, const json& body)
{
    httplib::Client client(core.gameHostUrl());
    client.set_read_timeout(std::chrono::seconds(10)); // against a hung server only
    auto result = client.Post(path, body.dump(), "application/json");
    // A failed request gives null and a body that is not JSON gives a discarded value. Neither
    // throws here, but calling value() on them does.
    return result ? json::parse(result->body, nullptr, false) : json();
}

// The embedded game host of every host keeps its players in the data folder and checks
// receipts with the key the store sandbox of that folder signs with.
TEST(HostCoreGameServer, CreditsAReceiptOfTheFoldersStoreOnceAcrossHosts)
{
    testsupport::TempDir dir;
    engine::ManualClock clock;
    host::HostOptions options;
    options.dataDir = dir.path();
    host::HostParts parts;
    parts.webViews = [] { return std::make_unique<sdk::ScriptedWebView>(); };

    auto core = std::make_unique<host::HostCore>(options, clock, parts);
    ASSERT_TRUE(core->embeddedHost());
    const std::string ticket = post(*core, "/api/ticket", {{"uid", "p1"}, {"product", "coin_1"}}).value("ticket", "");
    ASSERT_FALSE(ticket.empty());

    sdk::GooglePlayReceipt receipt;
    receipt.orderId = "GPA.1111-2222-3333-44444";
    receipt.productId = "com.orbenda.vantrel.coin_1";
    receipt.obfuscatedAccountId = sdk::obfuscatedAccountId("p1");
    // Signed last, over the purchase text as the fields above have left it.
    receipt.signature = sdk::storeSigningKey(dir.path() / "store").signBase64(receipt.purchaseJson());
    const json credit = {{"uid", "p1"}, {"ticket", ticket}, {"receipt", receipt.toReceiptText()}};
    json first = post(*core, "/api/credit", credit);
    EXPECT_EQ(first.value("credited", false), true) << first;

    // Reset first: a plain assignment would build the second host while the first still had the
    // folder open.
    core.reset();
    core = std::make_unique<host::HostCore>(options, clock, parts);
    json again = post(*core, "/api/credit", credit);
    // The defaults are picked to fail: a missing "credited" reads as true, and two missing
    // balances read as -1 and -2, which differ.
    EXPECT_EQ(again.value("credited", true), false) << again;
    EXPECT_EQ(again.value("balance", -1), first.value("balance", -2));
}

} // namespace
