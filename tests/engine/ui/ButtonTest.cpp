/*
 * Exercises button clicks at two levels: click() called directly on the component, and
 * pointerClick() sent through a raycast at a screen point. The direct tests check that the return
 * value and the onClick handler agree for buttons that are switched off, hidden or destroyed. The
 * pointer test adds images above the button and checks which one takes the click.
 */
#include "UiFixture.hpp"

#include "engine/Object.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Raycast.hpp"
#include "engine/ui/RectTransform.hpp"

#include <gtest/gtest.h>

using namespace engine;
using engine::test::UiFixture;

using ButtonTest = UiFixture;

// Each row after the first turns off one of the four conditions, so a failure names the condition
// that was not honoured.
TEST_F(ButtonTest, ClickRaisesOnlyWhenInteractableAndActive)
{
    struct Case {
        const char* name;
        bool interactable, enabled, objectActive, parentActive;
        bool raised;
    };
    const Case cases[] = {
        {"ready", true, true, true, true, true},
        {"not interactable", false, true, true, true, false},
        {"disabled", true, false, true, true, false},
        {"object hidden", true, true, false, true, false},
        {"parent hidden", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Objects of earlier rows stay in the runtime, which does no harm here because click() is
        // called on this row's button and not found by position.
        Object& parent = Object::create("parent");
        Object& o = Object::create("button", &parent);
        auto& button = o.addComponent<Button>();
        int clicks = 0;
        button.onClick.subscribe([&] { ++clicks; });
        button.setInteractable(c.interactable);
        button.setEnabled(c.enabled);
        o.setActive(c.objectActive);
        parent.setActive(c.parentActive);

        EXPECT_EQ(button.click(), c.raised);
        EXPECT_EQ(clicks, c.raised ? 1 : 0);
    }
}

TEST_F(ButtonTest, DestroyedButtonIgnoresClicks)
{
    Object& o = Object::create("button");
    auto& button = o.addComponent<Button>();
    int clicks = 0;
    button.onClick.subscribe([&] { ++clicks; });
    o.destroy();
    EXPECT_FALSE(button.click());
    EXPECT_EQ(clicks, 0);
}

TEST_F(ButtonTest, PointerClickReachesTheButtonUnderTheTopmostTarget)
{
    // The button is centred, so on a 400 by 400 screen its 100 by 100 rect covers 150 to 250 on
    // both axes: (200, 200) is inside and (100, 100) is not.
    rt.screen().setSize(400, 400);
    Object& o = Object::create("button");
    rectTransformOf(o).setSizeDelta({100, 100});
    o.addComponent<Image>();
    auto& button = o.addComponent<Button>();
    int clicks = 0;
    button.onClick.subscribe([&] { ++clicks; });

    // A label over the button that takes no clicks, as button captions are.
    Object& caption = Object::create("caption", &o);
    rectTransformOf(caption).stretchToParent();
    caption.addComponent<Image>().setRaycastTarget(false);

    EXPECT_TRUE(pointerClick(rt, {200, 200}));
    EXPECT_FALSE(pointerClick(rt, {100, 100})) << "outside";
    EXPECT_EQ(clicks, 1);

    // A blocker drawn later, on top, catches the click.
    Object& blocker = Object::create("blocker");
    rectTransformOf(blocker).stretchToParent();
    // The cover has an Image but no Button, so the ray stops at it and pointerClick returns false
    // with the count unchanged.
    auto& cover = blocker.addComponent<Image>();
    EXPECT_EQ(raycast(rt, {200, 200}), &cover);
    EXPECT_FALSE(pointerClick(rt, {200, 200}));
    blocker.setActive(false);
    EXPECT_TRUE(pointerClick(rt, {200, 200}));
    EXPECT_EQ(clicks, 2);
}
