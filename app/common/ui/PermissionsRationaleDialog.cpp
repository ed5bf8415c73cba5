/*
 * Draws the dialog anew on each GUI call while windowOpen is true, and handles its buttons in the
 * same pass. Nothing here sets windowOpen back to true once it is cleared.
 */
#include "app/common/ui/PermissionsRationaleDialog.hpp"

#include "engine/Object.hpp"
#include "engine/Permission.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/Gui.hpp"

namespace vantrel {

void PermissionsRationaleDialog::onGui(engine::Gui& gui)
{
    if (!windowOpen)
        return;
    const engine::Screen& screen = runtime().screen();
    // Half of the 300 by 100 size is taken off the screen's centre: on a 1080 wide screen x is 540
    // - 150 = 390. Changing the size constants means changing 150 and 50 too.
    engine::Rect rect{float(screen.width / 2 - 150), float(screen.height / 2 - 50), float(kDialogWidth),
                      float(kDialogHeight)};
    gui.window(0, rect, "Permissions Request Dialog", [this](engine::Gui& g) {
        g.label({10, 20, 280, 50}, "Please let me use the microphone.");
        if (g.button({10, 70, 100, 20}, "No")) {
            // Declining leaves the dialog up.
        }
        if (g.button({190, 70, 100, 20}, "Yes")) {
            engine::requestUserPermission(engine::kPermissionPostNotifications);
            windowOpen = false;
        }
    });
}

} // namespace vantrel
