/*
 * Runs a table of small scenarios on one optional promise and checks two results after each: how
 * many promises are open, and whether a loop would have to wait for a hand-back. The count and the
 * queue are reached without an owning object, so every case begins with a new queue generation and
 * a zero count.
 */
#include "support/FrameWaits.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace engine {
namespace {

// A loop idles only while a promised hand-back has not been queued yet; a promise counts
// once however it is moved, and ends once.
TEST(FrameWaits, IdleOnlyWhileAPromisedHandBackIsNotQueued)
{
    struct Case {
        const char* name;
        void (*act)(std::optional<HandBack>& promise);
        std::size_t open;
        bool awaited;
    };
    const Case cases[] = {
        {"nothing promised", [](std::optional<HandBack>&) {}, 0, false},
        {"promised", [](std::optional<HandBack>& p) { p = HandBack::expect(); }, 1, true},
        {"promised and queued",
         [](std::optional<HandBack>& p) {
             // The promise stays open, but with a job already in the queue there is nothing to
             // idle for, hence a count of 1 and no wait.
             p = HandBack::expect();
             mainQueue().post([] {});
         },
         1, false},
        {"moved on, the first dropped",
         [](std::optional<HandBack>& p) {
             // The moved-from local is destroyed when the lambda returns, and that must not lower
             // the count.
             HandBack first = HandBack::expect();
             p = std::move(first);
         },
         1, true},
        {"moved onto an open one",
         [](std::optional<HandBack>& p) {
             // The count goes from 1 to 2 when the second promise is made, then back to 1 because
             // the assignment ends the one held before.
             p = HandBack::expect();
             *p = HandBack::expect();
         },
         1, true},
        {"released",
         [](std::optional<HandBack>& p) {
             p = HandBack::expect();
             p->release();
             p->release();
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the job an earlier case may have queued, which would otherwise make a later
        // promise look already answered.
        mainQueue().newGeneration();
        ASSERT_EQ(HandBack::expected(), 0u);
        std::optional<HandBack> promise;
        c.act(promise);
        EXPECT_EQ(HandBack::expected(), c.open);
        EXPECT_EQ(testsupport::handBackAwaited(), c.awaited);
        // Destroying the promise ends it if still open; after an explicit release it must leave
        // the count at zero.
        promise.reset();
        EXPECT_EQ(HandBack::expected(), 0u);
    }
    mainQueue().newGeneration();
}

} // namespace
} // namespace engine
