/*
 * Runs one immediate-mode UI pass per frame and keeps its draw list. pass() takes the waiting
 * click, gathers the active drawers and calls onGui on each; their window(), label() and button()
 * calls append to m_building, which replaces m_commands at the end. Since button() must answer
 * while drawing is still going on, the modal window is the one recorded by the previous pass.
 */
#include "engine/ui/Gui.hpp"

#include "engine/Object.hpp"
#include "engine/Runtime.hpp"
#include "engine/ui/GuiDrawer.hpp"
#include "engine/ui/RuntimeState.hpp"

#include <functional>
#include <limits>
#include <memory>

namespace engine {

namespace {

struct GuiSystem {
    Gui gui;
    void step(Runtime& runtime) { gui.pass(runtime); }
    double dueIn(const Runtime&) const { return gui.wantsPass() ? 0 : std::numeric_limits<double>::infinity(); }
};

bool contains(const Rect& r, float x, float y)
{
    // Half-open, so two rects that share an edge never both contain a point on it: x = 10 with
    // width 20 covers 10 up to but not including 30.
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

} // namespace

GuiDrawer::GuiDrawer()
{
    // Components are made in the current runtime; its UI pass must exist to call them.
    if (Runtime* runtime = Runtime::currentOrNull())
        Gui::of(*runtime);
}

Gui& Gui::of(Runtime& runtime)
{
    return runtimeState<GuiSystem>(runtime).gui;
}

void Gui::click(float x, float y)
{
    m_pendingClick = Point{x, y};
}

void Gui::pass(Runtime& runtime)
{
    m_click = m_pendingClick;
    m_pendingClick.reset();
    m_modalId.reset();
    // No break: the window drawn last wins, which for nested windows is the inner one.
    for (const GuiCommand& c : m_commands)
        if (c.kind == GuiCommand::Kind::Window)
            m_modalId = c.windowId;
    m_building.clear();
    m_originX = 0;
    m_originY = 0;
    m_windowId = -1;
    m_inPass = true;

    // Drawers are gathered first: onGui may create or destroy objects.
    std::vector<std::pair<std::weak_ptr<Component>, GuiDrawer*>> drawers;
    // An inactive or destroyed object cuts off its whole subtree.
    std::function<void(const Object&)> gather = [&](const Object& o) {
        if (!o.activeSelf() || o.isDestroyed())
            return;
        for (auto& c : o.components())
            if (auto* d = dynamic_cast<GuiDrawer*>(c.get()); d && c->isActiveAndEnabled())
                drawers.emplace_back(c, d);
        for (auto& child : o.children())
            gather(*child);
    };
    for (auto& root : runtime.roots())
        gather(*root);

    m_drawers = drawers.size();
    // An earlier onGui may have destroyed or disabled this component, hence the second check. The
    // raw drawer pointer is usable only while the locked handle keeps the component alive.
    for (auto& [weak, drawer] : drawers) {
        auto component = weak.lock();
        if (component && component->isActiveAndEnabled())
            drawer->onGui(*this);
    }

    m_commands = std::move(m_building);
    m_building.clear();
    // A click that no button took is dropped here, not carried into the next pass.
    m_click.reset();
    m_inPass = false;
    ++m_passes;
}

Rect Gui::toScreen(Rect rect) const
{
    rect.x += m_originX;
    rect.y += m_originY;
    return rect;
}

void Gui::window(int id, Rect rect, const std::string& title, const std::function<void(Gui&)>& body)
{
    Rect screen = toScreen(rect);
    m_building.push_back({GuiCommand::Kind::Window, screen, title, id});
    // Saved on the stack so windows can nest: in a window at (100, 50), a label at (10, 20) is
    // recorded at (110, 70).
    float x = m_originX, y = m_originY;
    int outer = m_windowId;
    m_originX = screen.x;
    m_originY = screen.y;
    m_windowId = id;
    if (body)
        body(*this);
    m_originX = x;
    m_originY = y;
    m_windowId = outer;
}

void Gui::label(Rect rect, const std::string& text)
{
    m_building.push_back({GuiCommand::Kind::Label, toScreen(rect), text, m_windowId});
}

bool Gui::button(Rect rect, const std::string& text)
{
    Rect screen = toScreen(rect);
    m_building.push_back({GuiCommand::Kind::Button, screen, text, m_windowId});
    if (!m_inPass || !m_click || !contains(screen, m_click->x, m_click->y))
        return false;
    if (m_modalId && m_windowId != *m_modalId)
        return false;
    m_click.reset(); // one click presses one button
    return true;
}

} // namespace engine
