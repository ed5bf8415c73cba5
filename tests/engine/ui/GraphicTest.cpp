/*
 * Checks how an Image builds and caches its mesh, and how colour and alpha reach it. A mesh
 * request turns the rect into two triangles, passes them through the enabled modifiers in
 * component order and keeps the result until something marks it dirty. The Shift modifier logs its
 * runs, so the tests can tell a rebuild from a cached mesh. The remaining tests cover rounding to
 * bytes, nested canvas groups and a graphic without a rect.
 */
#include "UiFixture.hpp"

#include "engine/Object.hpp"
#include "engine/ui/CanvasGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/MeshModifier.hpp"
#include "engine/ui/RectTransform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using engine::test::UiFixture;

namespace {

// Records each run and moves every vertex, so the order of the chain shows in the result.
struct Shift : MeshModifier {
    // The log is held by reference and must outlive the modifier; the fixture owns it.
    Shift(std::vector<std::string>& log, std::string tag, float dx) : log(log), tag(std::move(tag)), dx(dx) {}
    std::vector<std::string>& log;
    std::string tag;
    float dx;
    void modifyMesh(std::vector<UIVertex>& triangles) override
    {
        log.push_back(tag);
        // Doubling before adding makes the order matter: 100 through dx 1 and then dx 10 gives
        // 412, while the reverse order would give 421.
        for (auto& v : triangles)
            v.position.x = v.position.x * 2 + dx;
    }
};

// The base and its runtime are built before these members, and the members in the order written,
// so object exists by the time components are added to it.
struct GraphicTest : UiFixture {
    Object& object = Object::create("image");
    RectTransform& rect = object.addComponent<RectTransform>();
    Image& image = object.addComponent<Image>();
    std::vector<std::string> log;

    GraphicTest()
    {
        // With the pivot at the bottom-left corner the local rect runs from (0, 0) to (100, 50),
        // which keeps the expected vertices free of negative offsets.
        rect.setSizeDelta({100, 50});
        rect.setPivot({0, 0});
    }
};

} // namespace

TEST_F(GraphicTest, DefaultMeshIsTheRectAsTwoTrianglesInTheGraphicsColour)
{
    image.setColor({1, 0, 0, 0.5f});
    // Alpha 0.5 times 255 is 127.5, which rounds to the even neighbour 128.
    const Color32 c{255, 0, 0, 128};
    EXPECT_EQ(image.mesh(), (std::vector<UIVertex>{
                                {{0, 0}, c}, {{0, 50}, c}, {{100, 50}, c},
                                {{100, 50}, c}, {{100, 0}, c}, {{0, 0}, c},
                            }));
}

TEST_F(GraphicTest, ModifiersRunInComponentOrderOnEveryRebuild)
{
    object.addComponent<Shift>(log, "first", 1);
    object.addComponent<Shift>(log, "second", 10);

    // Vertex 2 is the top-right corner, whose x is 100 before the modifiers run.
    EXPECT_FLOAT_EQ(image.mesh()[2].position.x, (100 * 2 + 1) * 2 + 10);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));

    image.mesh();
    EXPECT_EQ(log.size(), 2u) << "a clean mesh is not rebuilt";

    // Three separate causes must each force one rebuild: an explicit dirty mark, a new colour and
    // a new size. With the first build that makes four runs of the pair.
    image.setVerticesDirty();
    image.mesh();
    image.setColor({0, 1, 0, 1});
    image.mesh();
    rect.setSizeDelta({120, 50});
    image.mesh();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "first", "second", "first", "second", "first",
                                             "second"}));
}

TEST_F(GraphicTest, DisabledOrDestroyedModifiersDropOutOfTheChain)
{
    auto& first = object.addComponent<Shift>(log, "first", 1);
    auto& second = object.addComponent<Shift>(log, "second", 10);
    image.mesh();

    first.setEnabled(false);
    EXPECT_FLOAT_EQ(image.mesh()[2].position.x, 100 * 2 + 10);
    second.destroy();
    // A frame runs between destroy() and the next mesh request. The log then gains nothing, as no
    // modifier is left to run.
    frames();
    EXPECT_FLOAT_EQ(image.mesh()[2].position.x, 100);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "second"}));
}

TEST_F(GraphicTest, ColoursRoundHalvesToEven)
{
    struct Case {
        float channel;
        std::uint8_t expected;
    };
    // (2k + 1) / 510 times 255 is exactly k + 0.5 in float.
    const Case cases[] = {
        {0.5f / 255, 0}, {1.5f / 255, 2}, {2.5f / 255, 2}, {3.5f / 255, 4}, {0.5f, 128},
        {-0.2f, 0},      {1.7f, 255},     {1, 255},        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(toByte(c.channel), c.expected);
    }
}

TEST_F(GraphicTest, CanvasGroupsMultiplyDownTheTree)
{
    Object& outer = Object::create("outer");
    outer.addComponent<CanvasGroup>().setAlpha(0.5f);
    Object& inner = Object::create("inner", &outer);
    auto& innerGroup = inner.addComponent<CanvasGroup>();
    innerGroup.setAlpha(0.5f);
    auto& graphic = Object::create("leaf", &inner).addComponent<Image>();
    EXPECT_FLOAT_EQ(graphic.inheritedAlpha(), 0.25f);
    // A disabled group counts as a factor of 1, so the product goes from 0.5 * 0.5 back to the
    // outer 0.5.
    innerGroup.setEnabled(false);
    EXPECT_FLOAT_EQ(graphic.inheritedAlpha(), 0.5f);
}

TEST_F(GraphicTest, GraphicWithoutRectHasNoMesh)
{
    auto& loose = Object::create("loose").addComponent<Image>();
    EXPECT_TRUE(loose.mesh().empty());
}
