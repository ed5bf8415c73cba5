/*
 * Checks what a raise does when handlers change the signal while it runs, and that arguments reach
 * the handlers. A table drives the first test: each row builds a fresh World with handlers 'a' and
 * 'b', raises twice and compares the order logged, the number of handlers left and whether what
 * 'b' held was released. The rows fix one rule: a raise calls the handlers subscribed when it
 * began, so additions and removals show only in a raise that starts later, nested ones included.
 */
#include "engine/Signal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Handlers named by a letter that log their name as they run; each may act once, on its
// first call. A nested raise logs as "[...]".
struct World {
    engine::Signal<> signal;
    std::string log;
    std::map<char, engine::Signal<>::Id> ids;
    std::shared_ptr<int> token = std::make_shared<int>(0); // held by handler 'b' only

    // The closure keeps a raw pointer to this World, so a World must stay where it was built once
    // a handler is added.
    void add(char name, std::function<void(World&)> act = {})
    {
        std::shared_ptr<int> held = name == 'b' ? token : nullptr;
        ids[name] = signal.subscribe([this, name, act, held, acted = false]() mutable {
            log += name;
            if (act && !acted) {
                // Set before the act runs, since an act may raise the signal again and come back
                // to this same handler; set afterwards, the nested call would repeat the act
                // without end.
                acted = true;
                act(*this);
            }
        });
    }
    void nested()
    {
        log += '[';
        signal.emit();
        log += ']';
    }
};

TEST(Signal, ChangesDuringARaiseTakeEffectFromTheNext)
{
    struct Case {
        const char* name;
        std::function<void(World&)> actA; // what handler 'a' does on its first call
        std::function<void(World&)> actB;
        std::string first;  // the log of the first raise
        std::string second; // and of the next one
        std::size_t sizeAfter;
        bool bReleasedAfterFirst = false; // what 'b' holds is gone once the first raise ends
        bool firstThrows = false;
    };
    const std::vector<Case> cases = {
        {"nothing changes", {}, {}, "ab", "ab", 2},
        {"added during a raise", [](World& w) { w.add('c'); }, {}, "ab", "abc", 3},
        {"a later one removed during a raise still runs in it",
         [](World& w) { w.signal.unsubscribe(w.ids['b']); }, {}, "ab", "a", 1, true},
        {"a handler removing itself", [](World& w) { w.signal.unsubscribe(w.ids['a']); }, {}, "ab", "b", 1},
        {"an earlier one removed", {}, [](World& w) { w.signal.unsubscribe(w.ids['a']); }, "ab", "b", 1},
        {"a nested raise calls those there at its start",
         [](World& w) {
             // 'c' joins before the nested raise starts, so it runs there, yet the outer raise
             // began without it: a, then [abc], then b.
             w.add('c');
             w.nested();
         },
         {}, "a[abc]b", "abc", 3},
        {"a nested raise after a removal",
         [](World& w) {
             w.signal.unsubscribe(w.ids['b']);
             w.nested();
         },
         {}, "a[a]b", "a", 1, true},
        {"clear during a raise", [](World& w) { w.signal.clear(); }, {}, "ab", "", 0, true},
        {"clear then subscribe during a raise",
         [](World& w) {
             w.signal.clear();
             w.add('c');
         },
         {}, "ab", "c", 1, true},
        {"clear inside a nested raise",
         [](World& w) { w.nested(); }, [](World& w) { w.signal.clear(); }, "a[ab]b", "", 0, true},
        {"a throwing handler ends the raise",
         [](World& w) {
             w.signal.unsubscribe(w.ids['b']);
             throw std::runtime_error("handler failed");
         },
         {}, "a", "a", 1, true, true},
        {"a throw inside a nested raise",
         [](World& w) { w.nested(); }, [](World& w) {
             // 'b' first runs inside the nested raise, so its throw leaves both raises: the
             // closing bracket is not logged and the outer raise does not reach 'b'.
             w.signal.unsubscribe(w.ids['b']);
             throw std::runtime_error("handler failed");
         },
         "a[ab", "a", 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.add('a', c.actA);
        w.add('b', c.actB);
        if (c.firstThrows)
            EXPECT_THROW(w.signal.emit(), std::runtime_error);
        else
            w.signal.emit();
        EXPECT_EQ(w.log, c.first);
        EXPECT_EQ(w.signal.size(), c.sizeAfter);
        EXPECT_EQ(w.signal.empty(), c.sizeAfter == 0);
        // A count of 1 leaves the World's own pointer as the one owner. Read before the second
        // raise, because the release is due when the first one ends, by exception or not.
        EXPECT_EQ(w.token.use_count() == 1, c.bReleasedAfterFirst);
        w.log.clear();
        w.signal.emit();
        EXPECT_EQ(w.log, c.second);
    }
}

TEST(Signal, ArgumentsReachEveryHandler)
{
    engine::Signal<int, const std::string&> signal;
    std::vector<std::string> seen;
    signal.subscribe([&](int n, const std::string& s) { seen.push_back("1:" + std::to_string(n) + s); });
    auto id = signal.subscribe([&](int n, const std::string& s) { seen.push_back("2:" + std::to_string(n) + s); });
    signal.emit(7, "x");
    // Only the second handler goes, so the last raise adds "1:8y" alone.
    signal.unsubscribe(id);
    signal.emit(8, "y");
    EXPECT_EQ(seen, (std::vector<std::string>{"1:7x", "2:7x", "1:8y"}));
}

} // namespace
