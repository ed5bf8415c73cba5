/*
 * Checks that callbacks bound to a component through whileAlive stop having an effect once it is
 * taken out of play. Each row binds a member function and a lambda, calls both to show that they
 * work, takes the listener out and calls them again.
 */
#include "engine/Component.hpp"
#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct Listener : Component {
    std::vector<std::string> heard;
    void hear(const std::string& what) { heard.push_back(what); }
};

// Each row takes the listener out of play in its own way; the bound callback then does nothing.
TEST(WhileAliveTest, boundCallbacksStopOnceTheComponentIsDestroyedOrGone)
{
    struct Case {
        const char* name;
        std::function<void(Listener&, ManualClock&, Runtime&)> takeOut;
        bool gone; // the component no longer exists to be read
    };
    const Case cases[] = {
        {"destroy queued", [](Listener& l, ManualClock&, Runtime&) { l.destroy(); }, false},
        {"destroyed at the end of the frame",
         [](Listener& l, ManualClock& clock, Runtime& rt) {
             // Destroying the object is carried out by the frame that follows, so the row runs
             // one, and the Listener reference dangles afterwards.
             l.object().destroy();
             clock.advance(1.0 / 60);
             rt.frame();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        Runtime rt(clock);
        Listener& listener = Object::create("listener").addComponent<Listener>();
        std::function<void(const std::string&)> method = whileAlive(listener, &Listener::hear);
        // Lives outside the listener, so a late call can be detected even when the listener is
        // gone: it would turn the 2 into 5.
        int calls = 0;
        std::function<void(int)> lambda = whileAlive(listener, [&calls](Listener&, int n) { calls += n; });
        method("one");
        lambda(2);
        EXPECT_EQ(listener.heard, std::vector<std::string>{"one"});
        EXPECT_EQ(calls, 2);
        c.takeOut(listener, clock, rt);
        method("late");
        lambda(3);
        EXPECT_EQ(calls, 2);
        if (!c.gone)
            EXPECT_EQ(listener.heard.size(), 1u);
    }
}

} // namespace
