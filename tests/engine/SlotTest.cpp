#include "engine/Slot.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// What the callback sees, handed in so that it never reads its own (possibly gone) captures.
struct Probe {
    std::function<void(Probe&)>* slot = nullptr;
    std::weak_ptr<int> token;
    bool aliveAfterReplace = false;
    int calls = 0;
};

TEST(SlotTest, callbackThatReplacesItsOwnSlotKeepsWhatItHoldsToTheEnd)
{
    std::function<void(Probe&)> slot;
    Probe probe;
    probe.slot = &slot;
    auto token = std::make_shared<int>(1);
    probe.token = token;
    slot = [token](Probe& p) {
        ++p.calls;
        *p.slot = [](Probe& q) { q.calls += 10; };
        p.aliveAfterReplace = !p.token.expired();
    };
    token.reset();

    engine::raise(slot, probe);
    EXPECT_TRUE(probe.aliveAfterReplace);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.token.expired()); // the running copy is gone once the call returns

    engine::raise(slot, probe);
    EXPECT_EQ(probe.calls, 11);
}

TEST(SlotTest, emptySlotDoesNothing)
{
    std::function<void(int)> slot;
    engine::raise(slot, 1); // must not throw bad_function_call
}

} // namespace
