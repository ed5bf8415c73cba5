#include "hosts/desktop/WindowLayer.hpp"

#include <algorithm>
#include <cmath>

namespace desktop {

WindowLayer::WindowLayer(GtkOverlay* overlay)
    : m_overlay(GTK_OVERLAY(g_object_ref(overlay)))
{
    // Held: a closed window destroys the overlay before the app lets go of its layer.
    m_handler = g_signal_connect(overlay, "get-child-position", G_CALLBACK(&WindowLayer::onChildPosition), this);
}

WindowLayer::~WindowLayer()
{
    g_signal_handler_disconnect(m_overlay, m_handler);
    if (m_topmost)
        g_object_unref(m_topmost);
    g_object_unref(m_overlay);
}

void WindowLayer::addView(GtkWidget* view)
{
    m_frames.emplace(view, engine::Rect{});
    gtk_overlay_add_overlay(m_overlay, view);
    // An overlay stacks its children in the order they came.
    if (m_topmost && gtk_widget_get_parent(m_topmost) == GTK_WIDGET(m_overlay))
        gtk_overlay_reorder_overlay(m_overlay, m_topmost, -1);
}

void WindowLayer::addTopmost(GtkWidget* widget)
{
    // Held, as the overlay is: it may be destroyed with the window before this goes.
    if (m_topmost)
        g_object_unref(m_topmost);
    m_topmost = GTK_WIDGET(g_object_ref(widget));
    gtk_overlay_add_overlay(m_overlay, widget);
}

void WindowLayer::placeView(GtkWidget* view, const engine::Rect& screenRect)
{
    m_frames[view] = screenRect;
    gtk_widget_queue_resize(view);
}

void WindowLayer::removeView(GtkWidget* view)
{
    m_frames.erase(view);
    if (gtk_widget_get_parent(view) == GTK_WIDGET(m_overlay))
        gtk_container_remove(GTK_CONTAINER(m_overlay), view);
}

void WindowLayer::setViewport(const Viewport& viewport)
{
    m_viewport = viewport;
    for (auto& [view, frame] : m_frames)
        gtk_widget_queue_resize(view);
}

gboolean WindowLayer::onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self)
{
    auto* layer = static_cast<WindowLayer*>(self);
    auto found = layer->m_frames.find(child);
    if (found == layer->m_frames.end())
        return FALSE; // not a web view: the overlay places it by its alignment
    const engine::Rect& r = found->second;
    Viewport::Area area = layer->m_viewport.screenToPage(Viewport::Area{r.x, r.y, r.width, r.height});
    allocation->x = int(std::lround(area.x));
    allocation->y = int(std::lround(area.y));
    allocation->width = std::max(1, int(std::lround(area.x + area.width)) - allocation->x);
    allocation->height = std::max(1, int(std::lround(area.y + area.height)) - allocation->y);
    return TRUE;
}

} // namespace desktop
