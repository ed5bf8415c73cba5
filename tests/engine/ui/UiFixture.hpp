#pragma once

#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

namespace engine::test {

// The real frame loop on a manual clock.
struct UiFixture : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};

    void frames(int n = 1, double seconds = 1.0 / 60)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(seconds);
            rt.frame();
        }
    }
};

} // namespace engine::test
