#include "hosts/common/HostCore.hpp"

#include "engine/Clock.hpp"
#include "sdk/webview/ScriptedWebView.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The host hears once of every process that is gone, after it is gone, and of nothing else.
TEST(HostCore, SaysOnceOfEachProcessThatIsGone)
{
    struct Case {
        const char* steps; // s: start a process, e: end it, d: the core goes
        int ended;
    } cases[] = {
        {"s", 0}, {"ss", 1}, {"se", 1}, {"see", 1}, {"e", 0}, {"sd", 1}, {"d", 0}, {"sesd", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        engine::ManualClock clock;
        host::HostParts parts;
        parts.webViews = [] { return std::make_unique<sdk::ScriptedWebView>(); };
        // Before the core: it still says so when it goes at the end of the case.
        int ended = 0;
        bool processLeft = false;
        host::HostCore* heard = nullptr;
        auto core = std::make_unique<host::HostCore>(host::HostOptions{}, clock, parts);
        heard = core.get();
        core->onProcessEnded = [&] {
            ++ended;
            processLeft = processLeft || heard->process();
        };
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 's')
                core->startProcess();
            else if (*step == 'e')
                core->endProcess();
            else
                core.reset();
        }
        EXPECT_EQ(ended, c.ended);
        EXPECT_FALSE(processLeft);
    }
}

} // namespace
