#pragma once

namespace engine {

class Gui;

// A component that draws immediate-mode GUI: derive from Component and GuiDrawer. Each
// frame's UI pass calls onGui on every such component that is active and enabled, depth
// first from the roots. Making one sets up the UI pass of the current runtime.
class GuiDrawer {
public:
    GuiDrawer();
    virtual ~GuiDrawer() = default;

protected:
    friend class Gui;
    virtual void onGui(Gui& gui) { (void)gui; }
};

} // namespace engine
