#pragma once

#include "engine/Component.hpp"
#include "engine/ui/GuiDrawer.hpp"

namespace vantrel {

// A modal dialog that asks for the notification permission; "Yes" asks the system and
// closes it, "No" leaves it open.
class PermissionsRationaleDialog : public engine::Component, public engine::GuiDrawer {
public:
    static constexpr int kDialogWidth = 300;
    static constexpr int kDialogHeight = 100;

    bool windowOpen = true;

protected:
    void onGui(engine::Gui& gui) override;
};

} // namespace vantrel
