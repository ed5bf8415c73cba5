#include "app/common/config/Environment.hpp"
#include "app/common/core/ProcessState.hpp"
#include "app/common/purchase/IAPManager.hpp"
#include "app/common/remote/Util.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "sdk/store/AccountId.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

constexpr const char* kPlayer = "player-1";

PaymentData payment()
{
    PaymentData p;
    p.data = {{"coin_1", "aos.coin1", "ios.coin1"}, {"coin_2", "aos.coin2", "ios.coin2"}};
    return p;
}

std::unique_ptr<sdk::SandboxStoreSdk> sandboxOn(const std::filesystem::path& dir)
{
    sdk::StoreFacts facts;
    facts.dataFolder = dir;
    return std::make_unique<sdk::SandboxStoreSdk>(facts);
}

// Steps frames until done() holds; false after a bound that only keeps a broken run from hanging.
bool framesUntil(engine::ManualClock& clock, engine::Runtime& rt, const std::function<bool()>& done)
{
    for (int i = 0; i < 600 && !done(); ++i) {
        clock.advance(1.0 / 60);
        rt.frame();
    }
    return done();
}

// One process of the app on the data folder: the PrefStore and the store's ledger there are
// what the processes before it left.
struct AppProcessOn {
    engine::ManualClock clock;
    engine::Runtime rt{clock};
    std::unique_ptr<engine::SqlitePrefStore> prefs;

    sdk::SandboxStoreSdk* store = nullptr;

    explicit AppProcessOn(const std::filesystem::path& dir, bool automatic = true)
        : prefs(engine::SqlitePrefStore::open(dir, {}))
    {
        engine::setPrefs(prefs.get());
        resetProcessState();
        auto sandbox = sandboxOn(dir);
        sandbox->setAutomatic(automatic);
        store = sandbox.get();
        sdk::setStore(std::move(sandbox));
    }
    ~AppProcessOn()
    {
        sdk::setStore(nullptr);
        engine::setPrefs(nullptr);
    }
};

void report(int fd, const std::string& line)
{
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(4);
}

// The child process: buys coin_1 with ticket 777 and reports the transaction id once the store
// has delivered it. With finish, it then finishes the purchase and stops for good at the moment
// the store is asked to confirm it; without, it waits, never finishing it. Either way it is
// killed while it waits.
[[noreturn]] void runChild(const std::filesystem::path& dir, int reportFd, bool finish = false)
{
    AppProcessOn next(dir);
    IAPManager& iap = IAPManager::Instance();
    std::string delivered;
    iap.OnATWPurchaseResult = [&](const std::string& ticket, const std::string&) { delivered = ticket; };
    iap.InitArdoIAP(payment());
    if (!framesUntil(next.clock, next.rt, [&] { return iap.isInit; }))
        _exit(2);
    iap.Purchase("coin_1", "777", kPlayer);
    if (!framesUntil(next.clock, next.rt, [&] { return !delivered.empty(); }) || delivered != "777")
        _exit(3);
    const std::string tx = iap.lists().bindings().at("coin_1").transcationID;
    report(reportFd, tx);
    if (finish) {
        sdk::setCallObserver([&](const std::string&, const std::string& call, const nlohmann::json&) {
            if (call != "confirmPendingPurchase")
                return;
            report(reportFd, "confirming");
            for (;;)
                pause();
        });
        iap.reqPurchaseFinish(tx);
    }
    for (;;)
        pause();
}

// The child process: buys coin_1 with ticket 777, which the store delivers deferred (a payment
// still under way); reports its transaction id and waits to be killed.
[[noreturn]] void runDeferredChild(const std::filesystem::path& dir, int reportFd)
{
    AppProcessOn next(dir, false);
    IAPManager& iap = IAPManager::Instance();
    iap.InitArdoIAP(payment());
    if (!next.store->inject("init_ok", {}))
        _exit(2);
    iap.Purchase("coin_1", "777", kPlayer);
    if (!next.store->inject("deliver", {{"product", "coin_1"}, {"state", "deferred"}}) || next.store->ledger().size() != 1)
        _exit(3);
    report(reportFd, next.store->ledger()[0].transactionID);
    for (;;)
        pause();
}

std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            return line; // the child is stuck: the test fails on the empty answer
        if (read(fd, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
}

// Runs the child, reads the lines it reports (as many as wanted), then kills it.
std::vector<std::string> runAndKill(const std::filesystem::path& dir, bool finish, std::size_t wanted,
    bool deferred = false)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        close(pipeFds[0]);
        if (deferred)
            runDeferredChild(dir, pipeFds[1]);
        runChild(dir, pipeFds[1], finish);
    }
    close(pipeFds[1]);
    std::vector<std::string> lines;
    while (lines.size() < wanted) {
        std::string line = readLine(pipeFds[0]);
        if (line.empty())
            break;
        lines.push_back(line);
    }
    close(pipeFds[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit " << WEXITSTATUS(status);
    return lines;
}

TEST(IAPManagerKill, DeliveredUnfinishedPurchaseSurvivesAKilledProcessWithItsTicket)
{
    prefs_test::TempDir dir;
    std::vector<std::string> lines = runAndKill(dir.path(), false, 1);
    ASSERT_EQ(lines.size(), 1u) << "the child did not get its purchase delivered";
    const std::string tx = lines[0];

    AppProcessOn next(dir.path());
    IAPManager& iap = IAPManager::Instance();
    std::vector<std::string> results;
    std::string pending;
    iap.OnATWPurchaseResult = [&](const std::string& ticket, const std::string&) { results.push_back(ticket); };
    iap.unfinishedPurchasesCallback = [&](const std::string& list) { pending = list; };
    EXPECT_EQ(iap.lists().bindings().at("coin_1"), (PurchasingDataV3{"777", tx})) << "the binding was on disk";
    iap.InitArdoIAP(payment());
    ASSERT_TRUE(framesUntil(next.clock, next.rt, [&] { return iap.isInit; }));
    ASSERT_TRUE(iap.m_consumeList.contains(tx)) << "delivered again after initialisation";
    EXPECT_TRUE(results.empty());

    iap.reqPendingList();
    auto list = nlohmann::json::parse(Util::Base64Decoding(pending));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["ticket"], "777");
    EXPECT_EQ(list[0]["productID"], "coin_1");
    auto receipt = sdk::GooglePlayReceipt::parse(list[0]["receipt"].get<std::string>());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->orderId, tx);

}

// Killed as the store was asked to confirm: the purchase was known finished by then, so the
// next start confirms it as the store delivers it again, and it never reaches the page again.
TEST(IAPManagerKill, KilledWhileTheStoreConfirmsLeavesNoBindingForTheNextPurchase)
{
    prefs_test::TempDir dir;
    std::vector<std::string> lines = runAndKill(dir.path(), true, 2);
    ASSERT_EQ(lines.size(), 2u) << "the child did not reach the store's confirmation";
    const std::string tx = lines[0];

    AppProcessOn next(dir.path());
    IAPManager& iap = IAPManager::Instance();
    EXPECT_FALSE(iap.lists().bindings().contains("coin_1")) << "the binding went before the store was asked";
    std::vector<std::string> results;
    std::string pending = "none";
    iap.OnATWPurchaseResult = [&](const std::string& ticket, const std::string&) { results.push_back(ticket); };
    iap.unfinishedPurchasesCallback = [&](const std::string& list) { pending = list; };
    iap.InitArdoIAP(payment());
    ASSERT_TRUE(framesUntil(next.clock, next.rt, [&] { return iap.isInit; }));
    EXPECT_FALSE(iap.m_consumeList.contains(tx)) << "finished before the kill";
    EXPECT_TRUE(next.store->ledger().empty()) << "confirmed as it came back";
    iap.reqPendingList();
    EXPECT_EQ(pending, "");

    // The next purchase of the product gets its own ticket.
    iap.Purchase("coin_1", "888", kPlayer);
    ASSERT_TRUE(framesUntil(next.clock, next.rt, [&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<std::string>{"888"});
    EXPECT_FALSE(iap.lists().bindings().at("coin_1").transcationID.empty());
    EXPECT_NE(iap.lists().bindings().at("coin_1").transcationID, tx);
}

// Killed while the payment of a purchase was deferred: the next process hears of it again,
// still deferred, and nothing reaches the page; once paid it is pending with its own ticket and
// the account it was bought by; once cancelled it is gone, and the next purchase goes through.
TEST(IAPManagerKill, DeferredPurchaseOutlivesAKilledProcessUntilItIsPaidOrCancelled)
{
    struct Case {
        const char* name;
        const char* state;
    };
    for (const Case& c : {Case{"paid after the restart", "purchased"}, Case{"cancelled after the restart", "cancelled"}}) {
        SCOPED_TRACE(c.name);
        prefs_test::TempDir dir;
        std::vector<std::string> lines = runAndKill(dir.path(), false, 1, true);
        ASSERT_EQ(lines.size(), 1u) << "the child did not get its purchase delivered deferred";
        const std::string tx = lines[0];

        AppProcessOn next(dir.path(), false);
        IAPManager& iap = IAPManager::Instance();
        std::vector<std::string> results;
        std::string pending = "none";
        iap.OnATWPurchaseResult = [&](const std::string& ticket, const std::string&) { results.push_back(ticket); };
        iap.unfinishedPurchasesCallback = [&](const std::string& list) { pending = list; };
        iap.InitArdoIAP(payment());
        ASSERT_TRUE(next.store->inject("init_ok", {}));
        iap.reqPendingList();
        EXPECT_EQ(pending, "") << "still deferred";
        ASSERT_EQ(next.store->ledger().size(), 1u);

        ASSERT_TRUE(next.store->inject("deliver", {{"product", "coin_1"}, {"tx", tx}, {"state", c.state}}));
        EXPECT_TRUE(results.empty()) << "not started in this process";
        iap.reqPendingList();
        if (std::string(c.state) == "purchased") {
            auto list = nlohmann::json::parse(Util::Base64Decoding(pending));
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0]["ticket"], "777");
            auto receipt = sdk::GooglePlayReceipt::parse(list[0]["receipt"].get<std::string>());
            ASSERT_TRUE(receipt);
            EXPECT_EQ(receipt->orderId, tx);
            EXPECT_EQ(receipt->purchaseState, sdk::ReceiptPurchaseState::Purchased);
            EXPECT_EQ(receipt->obfuscatedAccountId, sdk::obfuscatedAccountId(kPlayer)) << "the buyer, from before the kill";
            continue;
        }
        EXPECT_EQ(pending, "");
        EXPECT_TRUE(next.store->ledger().empty());
        next.store->setAutomatic(true);
        iap.Purchase("coin_1", "888", kPlayer);
        ASSERT_TRUE(framesUntil(next.clock, next.rt, [&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector<std::string>{"888"});
    }
}

} // namespace
} // namespace vantrel
