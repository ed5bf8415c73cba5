#include "SimFixture.hpp"

#include <stdexcept>

namespace simtest {
namespace {

struct SimEvents : SimFixture {};

TEST_F(SimEvents, AnErrorThatLeavesAnUntilEndsItsWaitAndTheNextCommandsWork)
{
    boot();
    bool failed = false;
    onEvent = [&failed](const json& e) {
        if (e["ev"] == "http_done" && !failed) {
            failed = true;
            throw std::runtime_error("the writer failed");
        }
    };
    auto out = run({{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 15}});
    auto errors = only(out, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["do"], "until");
    EXPECT_EQ(errors[0]["message"], "the writer failed");
    EXPECT_EQ(only(out, "done").size(), 1u);

    // Events after it are matched by the next wait, not by the one that ended.
    EXPECT_EQ(only(run({{"do", "frames"}, {"n", 2}}), "done").size(), 1u);
    run({{"do", "restart"}});
    until("http_done", {{"status", 200}});
}

} // namespace
} // namespace simtest
