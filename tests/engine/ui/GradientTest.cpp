/*
 * Checks how a Gradient evaluates colour and alpha at a time t. Colour and alpha come from two
 * separate key lists, each blended linearly between neighbouring keys and held flat outside its
 * first and last key. The tests cover unsorted keys, times out of range, a single alpha key and a
 * gradient with no keys.
 */
#include "engine/ui/Gradient.hpp"

#include <gtest/gtest.h>

using namespace engine;

namespace {

void expectColorNear(const Color& actual, const Color& expected)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-6);
    EXPECT_NEAR(actual.g, expected.g, 1e-6);
    EXPECT_NEAR(actual.b, expected.b, 1e-6);
    EXPECT_NEAR(actual.a, expected.a, 1e-6);
}

} // namespace

TEST(GradientTest, BlendsBetweenKeysAndHoldsAtTheEnds)
{
    // Keys given out of order; colour and alpha keys blend on their own. Alpha keys are
    // {alpha, time}.
    Gradient g({{{0, 0, 1, 1}, 1}, {{1, 0, 0, 1}, 0}, {{0, 1, 0, 1}, 0.5f}}, {{0.2f, 0}, {0.6f, 1}});
    struct Case {
        float t;
        Color expected;
    };
    // At t = 0.25 the colour is halfway from red at 0 to green at 0.5, while alpha has gone a
    // quarter of the way from 0.2 to 0.6, giving 0.3.
    const Case cases[] = {
        {-1, {1, 0, 0, 0.2f}},          {0, {1, 0, 0, 0.2f}},  {0.25f, {0.5f, 0.5f, 0, 0.3f}},
        {0.5f, {0, 1, 0, 0.4f}},        {0.75f, {0, 0.5f, 0.5f, 0.5f}}, {1, {0, 0, 1, 0.6f}},
        {2, {0, 0, 1, 0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        expectColorNear(g.evaluate(c.t), c.expected);
    }
}

TEST(GradientTest, AlphaComesOnlyFromAlphaKeys)
{
    // The colour keys carry alpha 0, which must not show. At t = 0.5 alpha is halfway between 0 at
    // 0.2 and 0.4 at 0.8, so 0.2; at 0.9 it is halfway between 0.4 and 1, so 0.7.
    Gradient g({{{1, 0, 0, 0}, 0}, {{0, 0, 1, 0}, 1}}, {{0, 0.2f}, {0.4f, 0.8f}, {1, 1}});
    expectColorNear(g.evaluate(0.5f), {0.5f, 0, 0.5f, 0.2f});
    expectColorNear(g.evaluate(0.9f), {0.1f, 0, 0.9f, 0.7f});
}

TEST(GradientTest, InnerKeysAreHeldBeforeTheFirstAndAfterTheLast)
{
    Gradient g({{{1, 0, 0, 1}, 0.25f}, {{0, 0, 1, 1}, 0.75f}}, {{0.25f, 0.5f}});
    expectColorNear(g.evaluate(0.1f), {1, 0, 0, 0.25f});
    expectColorNear(g.evaluate(0.5f), {0.5f, 0, 0.5f, 0.25f});
    expectColorNear(g.evaluate(0.9f), {0, 0, 1, 0.25f});
}

TEST(GradientTest, WithoutKeysIsOpaqueWhite)
{
    expectColorNear(Gradient{}.evaluate(0.3f), Color::white());
}
