/*
 * Checks how a gradient effect recolours the vertices of a graphic on the same object. Tests set
 * the gradient and then read the graphic's mesh, where each vertex should carry the gradient's
 * colour for its height between the lowest and highest vertex. Image supplies an ordinary quad,
 * while a small custom graphic places vertices at chosen heights. Further tests cover flat meshes,
 * alpha, rounding and rebuilding.
 */
#include "app/common/ui/GradientEffect.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace engine;

namespace vantrel {
namespace {

// A graphic whose vertices sit at given shares of its rect's height (three per triangle).
struct Strip : Graphic {
    std::vector<float> heights;
    void populateMesh(std::vector<UIVertex>& triangles, const Rect& rect) const override
    {
        // A share of 0 is the rect's bottom edge and 1 its top, so 0.25 in a rect 100 high lies 25
        // above rect.y. The vertices carry the graphic's own colour, which the effect is expected
        // to replace.
        for (float h : heights)
            triangles.push_back({{rect.x, rect.y + h * rect.height}, toColor32(color())});
    }
};

// Bottom is the key at 0 and top the key at 1. Alpha has its own keys, so the alpha inside the two
// colours plays no part in them.
Gradient twoColours(Color bottom, Color top, float alpha = 1)
{
    return Gradient({{bottom, 0}, {top, 1}}, {{alpha, 0}, {alpha, 1}});
}

struct GradientEffectTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    // The member order matters: the runtime has to exist before an object is created, and the
    // object before its component.
    Object& object = Object::create("graphic");
    RectTransform& rect = object.addComponent<RectTransform>();

    GradientEffectTest() { rect.setSizeDelta({100, 100}); }
};

} // namespace

TEST_F(GradientEffectTest, ColoursFromBottomToTopAndHidesTheGraphicsOwnColour)
{
    auto& image = object.addComponent<Image>();
    // A grey, mostly transparent colour, so any trace of it in the result would show up against
    // the pure red and blue.
    image.setColor({0.2f, 0.2f, 0.2f, 0.3f});
    object.addComponent<GradientEffect>().myGradient = twoColours({1, 0, 0, 1}, {0, 0, 1, 1});

    const Color32 red{255, 0, 0, 255};
    const Color32 blue{0, 0, 255, 255};
    // The quad: bottom-left, top-left, top-right, top-right, bottom-right, bottom-left.
    std::vector<Color32> colours;
    for (const UIVertex& v : image.mesh())
        colours.push_back(v.color);
    EXPECT_EQ(colours, (std::vector<Color32>{red, blue, blue, blue, red, red}));
}

TEST_F(GradientEffectTest, HeightIsMeasuredBetweenTheLowestAndHighestVertex)
{
    struct Case {
        const char* name;
        std::vector<float> heights;
        std::vector<std::uint8_t> grey;
    };
    // On a black to white gradient the grey value is the position times 255, rounded. In the
    // middle band, 0.5 lies halfway between 0.25 and 0.75, giving 127.5 and so 128. Measured
    // against the whole rect, the band would start at 64 instead of 0. With equal heights there is
    // no span to divide by, and the start colour is expected.
    const Case cases[] = {
        {"full height", {0, 0.25f, 0.5f, 0.75f, 1, 1}, {0, 64, 128, 191, 255, 255}},
        {"middle band only", {0.25f, 0.5f, 0.75f}, {0, 128, 255}},
        {"flat", {0.4f, 0.4f, 0.4f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per row keeps one row's strip and effect from touching the next.
        Object& o = Object::create(c.name);
        o.addComponent<RectTransform>().setSizeDelta({100, 100});
        auto& strip = o.addComponent<Strip>();
        strip.heights = c.heights;
        o.addComponent<GradientEffect>().myGradient = twoColours(Color::black(), Color::white());
        std::vector<std::uint8_t> grey;
        for (const UIVertex& v : strip.mesh()) {
            EXPECT_EQ(v.color.r, v.color.b);
            EXPECT_EQ(v.color.a, 255);
            grey.push_back(v.color.r);
        }
        EXPECT_EQ(grey, c.grey);
    }
}

TEST_F(GradientEffectTest, FlatGraphicTakesTheStartColourEverywhere)
{
    // Zero height puts all of the quad's vertices on one level, yet the mesh must still hold its
    // six vertices.
    rect.setSizeDelta({100, 0});
    auto& image = object.addComponent<Image>();
    object.addComponent<GradientEffect>().myGradient = twoColours({0, 1, 0, 1}, {1, 0, 1, 1});
    ASSERT_EQ(image.mesh().size(), 6u);
    for (const UIVertex& v : image.mesh())
        EXPECT_EQ(v.color, (Color32{0, 255, 0, 255}));
}

TEST_F(GradientEffectTest, TransparentGradientStillGivesOpaqueVertices)
{
    auto& image = object.addComponent<Image>();
    image.setColor({1, 1, 1, 0});
    // Both the image's alpha and the gradient's alpha keys are 0 here, so an opaque result can
    // come from neither.
    object.addComponent<GradientEffect>().myGradient = twoColours({1, 0, 0, 1}, {0, 0, 1, 1}, 0);
    for (const UIVertex& v : image.mesh())
        EXPECT_EQ(v.color.a, 255);
}

TEST_F(GradientEffectTest, ChannelsRoundHalvesToEven)
{
    // (2k + 1) / 510 times 255 is exactly k + 0.5.
    auto& image = object.addComponent<Image>();
    // These give 2.5, 3.5 and 127.5 after scaling. Rounding to even yields 2, 4 and 128, whereas
    // rounding halves up would turn the first into 3. Using the same colour at both ends makes the
    // vertex's height irrelevant.
    Color c{5.0f / 510, 7.0f / 510, 255.0f / 510, 1};
    object.addComponent<GradientEffect>().myGradient = twoColours(c, c);
    EXPECT_EQ(image.mesh().front().color, (Color32{2, 4, 128, 255}));
}

TEST_F(GradientEffectTest, RecoloursOnEveryRebuild)
{
    auto& image = object.addComponent<Image>();
    auto& effect = object.addComponent<GradientEffect>();
    effect.myGradient = twoColours({1, 0, 0, 1}, {1, 0, 0, 1});
    EXPECT_EQ(image.mesh().front().color, (Color32{255, 0, 0, 255}));

    effect.myGradient = twoColours({0, 0, 1, 1}, {0, 0, 1, 1});
    // The mesh was already read once with the red gradient, so the vertices are marked dirty
    // before it is read again.
    effect.setVerticesDirty();
    EXPECT_EQ(image.mesh().front().color, (Color32{0, 0, 255, 255}));

    // A colour change rebuilds the mesh, and the gradient still wins.
    image.setColor({0, 1, 0, 1});
    EXPECT_EQ(image.mesh().front().color, (Color32{0, 0, 255, 255}));

    // Disabling the effect must bring back the green set just above, with no explicit dirty call
    // from the test.
    effect.setEnabled(false);
    EXPECT_EQ(image.mesh().front().color, (Color32{0, 255, 0, 255}));
}

} // namespace vantrel
