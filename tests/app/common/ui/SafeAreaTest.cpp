#include "app/common/ui/SafeArea.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"

#include <gtest/gtest.h>

using namespace engine;

namespace vantrel {
namespace {

struct SafeAreaTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    void frame()
    {
        clock.advance(1.0 / 60);
        rt.frame();
    }
};

} // namespace

TEST_F(SafeAreaTest, AnchorsTheRectToTheSafeArea)
{
    struct Case {
        const char* name;
        int width, height;
        Rect safe;
        Vec2 minAnchor, maxAnchor;
    };
    const Case cases[] = {
        {"no cut-outs", 1080, 1920, {0, 0, 1080, 1920}, {0, 0}, {1, 1}},
        {"notch at the top", 1080, 1920, {0, 0, 1080, 1800}, {0, 0}, {1, 0.9375f}},
        {"insets at both ends", 1080, 1920, {0, 96, 1080, 1728}, {0, 0.05f}, {1, 0.95f}},
        {"landscape, sides cut", 2400, 1080, {120, 0, 2160, 1080}, {0.05f, 0}, {0.95f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt.screen().setSize(c.width, c.height);
        rt.screen().safeArea = c.safe;
        Object& o = Object::create(c.name);
        auto& rect = o.addComponent<RectTransform>();
        auto& fit = o.addComponent<SafeArea>();

        EXPECT_EQ(fit.rectTransform, &rect);
        EXPECT_EQ(fit.safeArea, c.safe);
        EXPECT_NEAR(fit.minAnchor.x, c.minAnchor.x, 1e-6);
        EXPECT_NEAR(fit.minAnchor.y, c.minAnchor.y, 1e-6);
        EXPECT_NEAR(fit.maxAnchor.x, c.maxAnchor.x, 1e-6);
        EXPECT_NEAR(fit.maxAnchor.y, c.maxAnchor.y, 1e-6);
        EXPECT_EQ(rect.anchorMin(), fit.minAnchor);
        EXPECT_EQ(rect.anchorMax(), fit.maxAnchor);
    }
}

TEST_F(SafeAreaTest, StretchedPanelCoversExactlyTheSafeArea)
{
    rt.screen().safeArea = {0, 60, 1080, 1800};
    Object& panel = Object::create("panel");
    rectTransformOf(panel).stretchToParent();
    panel.addComponent<SafeArea>();
    Rect bounds = rectTransformOf(panel).screenBounds();
    EXPECT_NEAR(bounds.y, 60, 1e-3);
    EXPECT_NEAR(bounds.height, 1800, 1e-3);
    EXPECT_NEAR(bounds.width, 1080, 1e-3);
}

TEST_F(SafeAreaTest, FitIsComputedOnceWhenTheObjectIsCreated)
{
    Object& parent = Object::create("parent");
    parent.setActive(false);
    Object& panel = Object::create("panel", &parent);
    auto& fit = panel.addComponent<SafeArea>();

    // Created only when it first becomes active: the safe area of that moment counts.
    rt.screen().safeArea = {0, 0, 1080, 960};
    parent.setActive(true);
    EXPECT_FLOAT_EQ(fit.maxAnchor.y, 0.5f);

    rt.screen().safeArea = {0, 0, 1080, 1920};
    frame();
    parent.setActive(false);
    parent.setActive(true);
    EXPECT_FLOAT_EQ(fit.maxAnchor.y, 0.5f);
    EXPECT_FLOAT_EQ(fit.rectTransform->anchorMax().y, 0.5f);
}

} // namespace vantrel
