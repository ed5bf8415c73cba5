#pragma once

#include "engine/ui/Gui.hpp"

#include <cairo.h>

#include <vector>

namespace desktop {

// Paints GUI commands (screen pixels, y down) in the user space of cr: windows as dark
// panels with their title, buttons as raised boxes with their caption, labels as text.
void paintGuiCommands(cairo_t* cr, const std::vector<engine::GuiCommand>& commands);

} // namespace desktop
