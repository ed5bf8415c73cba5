#include "app/common/ui/PermissionsRationaleDialog.hpp"

#include "engine/Object.hpp"
#include "engine/Permission.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Gui.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace vantrel {
namespace {

using Kind = GuiCommand::Kind;

struct PermissionsRationaleDialogTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    std::vector<std::string> requested;

    PermissionsRationaleDialogTest()
    {
        setPermissionHandler([this](const std::string& p) { requested.push_back(p); });
    }
    ~PermissionsRationaleDialogTest() override { setPermissionHandler({}); }

    void frame()
    {
        clock.advance(1.0 / 60);
        rt.frame();
    }
    Gui& gui() { return Gui::of(rt); }
};

} // namespace

TEST_F(PermissionsRationaleDialogTest, DrawsACentredModalWindow)
{
    struct Case {
        int width, height;
        float left, top; // halves by integer division
    };
    const Case cases[] = {
        {1080, 1920, 390, 910},
        {1081, 1921, 390, 910},
        {720, 1280, 210, 590},
        {200, 80, -50, -10},
    };
    Object& o = Object::create("dialog");
    o.addComponent<PermissionsRationaleDialog>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        rt.screen().setSize(c.width, c.height);
        frame();
        EXPECT_EQ(gui().commands(),
                  (std::vector<GuiCommand>{
                      {Kind::Window, {c.left, c.top, 300, 100}, "Permissions Request Dialog", 0},
                      {Kind::Label, {c.left + 10, c.top + 20, 280, 50}, "Please let me use the microphone.", 0},
                      {Kind::Button, {c.left + 10, c.top + 70, 100, 20}, "No", 0},
                      {Kind::Button, {c.left + 190, c.top + 70, 100, 20}, "Yes", 0},
                  }));
    }
}

TEST_F(PermissionsRationaleDialogTest, NoLeavesTheDialogOpen)
{
    auto& dialog = Object::create("dialog").addComponent<PermissionsRationaleDialog>();
    frame();
    gui().click(390 + 50, 910 + 80);
    frame();
    frame();
    EXPECT_TRUE(dialog.windowOpen);
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(gui().commands().size(), 4u);
}

TEST_F(PermissionsRationaleDialogTest, YesAsksForNotificationsAndCloses)
{
    auto& dialog = Object::create("dialog").addComponent<PermissionsRationaleDialog>();
    frame();
    gui().click(390 + 240, 910 + 80);
    frame();
    EXPECT_EQ(requested, (std::vector<std::string>{"android.permission.POST_NOTIFICATIONS"}));
    EXPECT_FALSE(dialog.windowOpen);

    frame();
    EXPECT_TRUE(gui().commands().empty());
    gui().click(390 + 240, 910 + 80);
    frame();
    EXPECT_EQ(requested.size(), 1u) << "a closed dialog takes no more clicks";
}

TEST_F(PermissionsRationaleDialogTest, HiddenDialogDrawsNothing)
{
    Object& o = Object::create("dialog");
    o.addComponent<PermissionsRationaleDialog>();
    o.setActive(false);
    frame();
    EXPECT_TRUE(gui().commands().empty());
}

} // namespace vantrel
