/*
 * Drives the immediate-mode Gui through whole frames. In a frame, active and enabled drawers get
 * onGui, and their calls are recorded as commands in screen coordinates. A click is queued by
 * Gui::click and answered in the next pass, when the button call under it returns true. The tests
 * follow that path for plain clicks, misses, hidden drawers, a window that shields what lies
 * outside it, and a fresh runtime.
 */
#include "UiFixture.hpp"

#include "engine/Object.hpp"
#include "engine/ui/Gui.hpp"
#include "engine/ui/GuiDrawer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using engine::test::UiFixture;

namespace {

using Kind = GuiCommand::Kind;

// A window with a label and two buttons; counts the presses of each.
struct Dialog : Component, GuiDrawer {
    int ok = 0;
    int cancel = 0;
    void onGui(Gui& gui) override
    {
        // Controls inside the callback are placed from the window's corner: the label at (10, 20)
        // in a window at (100, 200) ends up at (110, 220) on the screen.
        gui.window(7, {100, 200, 300, 100}, "Title", [this](Gui& g) {
            g.label({10, 20, 280, 30}, "Body");
            if (g.button({10, 70, 100, 20}, "Cancel"))
                ++cancel;
            if (g.button({190, 70, 100, 20}, "OK"))
                ++ok;
        });
    }
};

// A button drawn outside any window.
struct Toolbar : Component, GuiDrawer {
    int presses = 0;
    void onGui(Gui& gui) override
    {
        if (gui.button({0, 0, 50, 50}, "Menu"))
            ++presses;
    }
};

using GuiTest = UiFixture;

} // namespace

TEST_F(GuiTest, PassRecordsWhatTheDrawersDrewInScreenCoordinates)
{
    Object::create("dialog").addComponent<Dialog>();
    frames();
    Gui& gui = Gui::of(rt);
    // The last field is the window id, which the controls drawn inside the window carry too. The
    // window's own command comes before those of its contents.
    EXPECT_EQ(gui.commands(), (std::vector<GuiCommand>{
                                  {Kind::Window, {100, 200, 300, 100}, "Title", 7},
                                  {Kind::Label, {110, 220, 280, 30}, "Body", 7},
                                  {Kind::Button, {110, 270, 100, 20}, "Cancel", 7},
                                  {Kind::Button, {290, 270, 100, 20}, "OK", 7},
                              }));
}

TEST_F(GuiTest, ButtonClickRoundTrip)
{
    auto& dialog = Object::create("dialog").addComponent<Dialog>();
    frames();
    Gui& gui = Gui::of(rt);

    // "OK" covers x 290 to 390 and y 270 to 290 on the screen.
    gui.click(300, 280); // inside "OK"
    EXPECT_EQ(dialog.ok, 0) << "the click waits for the next pass";
    frames();
    EXPECT_EQ(dialog.ok, 1);
    frames(3);
    EXPECT_EQ(dialog.ok, 1) << "one click, one press";

    gui.click(150, 250); // inside the window, on no button
    frames();
    // "Cancel" starts at x = 110, so this misses it by one pixel.
    gui.click(109, 280); // just left of "Cancel"
    frames();
    EXPECT_EQ(dialog.cancel, 0);
    EXPECT_EQ(dialog.ok, 1);
}

TEST_F(GuiTest, HiddenOrDisabledDrawersDrawNothing)
{
    Object& o = Object::create("dialog");
    auto& dialog = o.addComponent<Dialog>();
    o.setActive(false);
    // Hiding the object and disabling the component are tested one at a time, since either alone
    // must silence the drawer.
    frames();
    EXPECT_TRUE(Gui::of(rt).commands().empty());
    o.setActive(true);
    dialog.setEnabled(false);
    frames();
    EXPECT_TRUE(Gui::of(rt).commands().empty());
    dialog.setEnabled(true);
    frames();
    EXPECT_EQ(Gui::of(rt).commands().size(), 4u);
}

TEST_F(GuiTest, ModalWindowKeepsClicksFromControlsOutsideIt)
{
    // The toolbar is clicked alone first, to show that (10, 10) does reach its button when no
    // window is up.
    auto& toolbar = Object::create("toolbar").addComponent<Toolbar>();
    frames();
    Gui::of(rt).click(10, 10);
    frames();
    EXPECT_EQ(toolbar.presses, 1);

    Object& dialogObject = Object::create("dialog");
    dialogObject.addComponent<Dialog>();
    frames();
    Gui::of(rt).click(10, 10);
    frames();
    EXPECT_EQ(toolbar.presses, 1);

    // The frame after destroy() lets a pass run without the dialog before the next click is
    // queued. A final count of 2 and not 3 shows that the shielded click was dropped, not kept for
    // later.
    dialogObject.destroy();
    frames();
    Gui::of(rt).click(10, 10);
    frames();
    EXPECT_EQ(toolbar.presses, 2);
}

TEST(GuiRuntimeTest, NewRuntimeStartsClean)
{
    {
        ManualClock clock;
        Runtime first(clock);
        Object::create("toolbar").addComponent<Toolbar>();
        clock.advance(0.1);
        first.frame();
        // No frame follows this click, so it is still pending when the scope ends and the first
        // runtime is destroyed. The second runtime is built only after that.
        Gui::of(first).click(10, 10);
    }
    ManualClock clock;
    Runtime second(clock);
    auto& toolbar = Object::create("toolbar").addComponent<Toolbar>();
    clock.advance(0.1);
    second.frame();
    EXPECT_EQ(toolbar.presses, 0) << "a click of the old process does not carry over";
    EXPECT_EQ(Gui::of(second).passCount(), 1u);
}
