/*
 * Checks that a purchase delivered but not finished outlives a killed process. A forked child buys
 * coin_1, sends the transaction id through a pipe and waits to be killed. The parent then builds a
 * fresh runtime, prefs and store on the same folder and expects the ticket binding, the redelivery
 * and the pending list to agree with that id. The folder and the pipe are what links the two
 * halves, so the fork comes before the parent sets up its own objects.
 */
#include "app/common/Environment.hpp"
#include "app/common/IAPManager.hpp"
#include "app/common/ProcessState.hpp"
#include "app/common/Util.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/PrefStore.hpp"
#include "engine/prefs/TempDir.hpp"
#include "sdk/store/SandboxStoreSdk.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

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
    // 600 steps of 1/60 s make 10 s on the manual clock, however long they really take.
    for (int i = 0; i < 600 && !done(); ++i) {
        clock.advance(1.0 / 60);
        rt.frame();
    }
    return done();
}

// The child process: buys coin_1 with ticket 777, reports the transaction id once the store
// has delivered it, and then waits, never finishing it, until it is killed.
[[noreturn]] void runChild(const std::filesystem::path& dir, int reportFd)
{
    engine::ManualClock clock;
    engine::Runtime rt(clock);
    auto prefs = engine::SqlitePrefStore::open(dir, {});
    engine::setPrefs(prefs.get());
    resetProcessState();
    sdk::setStore(sandboxOn(dir));

    IAPManager& iap = IAPManager::Instance();
    std::string delivered;
    iap.OnATWPurchaseResult = [&](const std::string& ticket, const std::string&) { delivered = ticket; };
    iap.InitArdoIAP(payment());
    // _exit skips the exit handlers and static destructors inherited from the test runner. The
    // codes 2, 3 and 4 tell which step failed.
    if (!framesUntil(clock, rt, [&] { return iap.isInit; }))
        _exit(2);
    iap.Purchase("coin_1", "777");
    if (!framesUntil(clock, rt, [&] { return !delivered.empty(); }) || delivered != "777")
        _exit(3);
    // The newline is what ends readLine in the parent, since the child keeps its end of the pipe
    // open.
    std::string tx = iap.m_reqTicketDataListV3.at("coin_1").transcationID + "\n";
    if (write(reportFd, tx.data(), tx.size()) != static_cast<ssize_t>(tx.size()))
        _exit(4);
    // pause returns after a handled signal, hence the loop.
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
        // End of file also ends the line, so a child that exits before writing yields an empty
        // string.
        if (read(fd, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
}

TEST(IAPManagerKill, DeliveredUnfinishedPurchaseSurvivesAKilledProcessWithItsTicket)
{
    prefs_test::TempDir dir;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        runChild(dir.path(), report[1]);
    }
    // The parent must give up its copy of the write end, or a child that exits early would cause
    // no end of file and poll would wait its full 30 s.
    close(report[1]);
    const std::string tx = readLine(report[0]);
    close(report[0]);
    // SIGKILL cannot be caught, so the child gets no chance to save anything on the way out. If it
    // has already exited, its own exit code is still there for waitpid.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(tx.empty()) << "the child did not get its purchase delivered (exit " << WEXITSTATUS(status) << ")";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // A new process on the same device.
    engine::ManualClock clock;
    engine::Runtime rt(clock);
    auto prefs = engine::SqlitePrefStore::open(dir.path(), {});
    engine::setPrefs(prefs.get());
    resetProcessState();
    sdk::setStore(sandboxOn(dir.path()));

    IAPManager& iap = IAPManager::Instance();
    std::vector<std::string> results;
    std::string pending;
    iap.OnATWPurchaseResult = [&](const std::string& ticket, const std::string&) { results.push_back(ticket); };
    iap.unfinishedPurchasesCallback = [&](const std::string& list) { pending = list; };
    // Read before InitArdoIAP, so the binding cannot come from the store delivering again.
    EXPECT_EQ(iap.m_reqTicketDataListV3.at("coin_1"), (PurchasingDataV3{"777", tx})) << "the binding was on disk";
    iap.InitArdoIAP(payment());
    ASSERT_TRUE(framesUntil(clock, rt, [&] { return iap.isInit; }));
    ASSERT_TRUE(iap.m_consumeList.contains(tx)) << "delivered again after initialisation";
    // The redelivery is held in m_consumeList without a purchase result; the ticket comes out
    // through the pending list once that is asked for.
    EXPECT_TRUE(results.empty());

    iap.reqPendingList();
    auto list = nlohmann::json::parse(Util::Base64Decoding(pending));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["ticket"], "777");
    EXPECT_EQ(list[0]["productID"], "coin_1");
    auto receipt = sdk::GooglePlayReceipt::parse(list[0]["receipt"].get<std::string>());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->orderId, tx);

    // setPrefs was given a raw pointer to an object that prefs frees on return, so the globals are
    // cleared first.
    sdk::setStore(nullptr);
    engine::setPrefs(nullptr);
}

} // namespace
} // namespace vantrel
