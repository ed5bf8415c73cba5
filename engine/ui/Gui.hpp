#pragma once

#include "engine/Application.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Runtime;

// What one UI pass drew, for hosts to paint and the simulator to dump. Rects are in screen
// pixels with the origin at the top-left and y pointing down.
struct GuiCommand {
    enum class Kind { Window, Label, Button };
    Kind kind = Kind::Label;
    Rect rect;
    std::string text;  // a window's title, a label's text, a button's caption
    int windowId = -1; // a window's own id; for controls, the window holding them (-1: none)
    bool operator==(const GuiCommand&) const = default;
};

// The immediate-mode GUI of one runtime. Once per frame, after the updates, its UI pass asks
// every GuiDrawer to draw; the pass records commands() and answers button() with the click
// the host reported before the frame.
class Gui {
public:
    // The runtime's GUI; the first call sets up its UI pass.
    static Gui& of(Runtime& runtime);

    // A modal window: the body draws in window coordinates (origin at the window's top-left).
    // While a modal window is shown, clicks reach only the controls inside it.
    void window(int id, Rect rect, const std::string& title, const std::function<void(Gui&)>& body);
    void label(Rect rect, const std::string& text);
    // True in the pass after the host reported a click inside it.
    bool button(Rect rect, const std::string& text);

    // Host side, between frames: a click at screen pixels (y down). The next pass sees it.
    void click(float x, float y);

    // The commands of the last finished pass.
    const std::vector<GuiCommand>& commands() const { return m_commands; }
    std::uint64_t passCount() const { return m_passes; }

    // Runs one pass; the frame system calls it.
    void pass(Runtime& runtime);
    // A pass may draw anything else than the last: a drawer took part in it, or a click waits.
    bool wantsPass() const { return m_drawers > 0 || !m_commands.empty() || m_pendingClick.has_value(); }

private:
    struct Point {
        float x;
        float y;
    };
    Rect toScreen(Rect rect) const;

    std::vector<GuiCommand> m_commands;
    std::vector<GuiCommand> m_building;
    std::optional<Point> m_pendingClick; // reported, waiting for the next pass
    std::optional<Point> m_click;        // seen by the running pass
    std::optional<int> m_modalId;        // the modal window of the last pass
    float m_originX = 0;
    float m_originY = 0;
    int m_windowId = -1;
    bool m_inPass = false;
    std::uint64_t m_passes = 0;
    std::size_t m_drawers = 0; // that the last pass asked
};

} // namespace engine
