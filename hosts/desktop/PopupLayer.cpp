#include "hosts/desktop/PopupLayer.hpp"

#include "app/AppState.hpp"
#include "hosts/desktop/WindowLayer.hpp"
#include "hosts/desktop/ui/UiPainter.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace desktop {

namespace {

std::optional<vantrel::ShownPopup> popupUp(engine::Runtime* rt)
{
    return rt ? vantrel::topPopup(rt) : std::nullopt;
}

// Which popup is up and what it says: a change of either needs another picture.
std::string drawnKey(const vantrel::ShownPopup& popup)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(popup.object())) + '\n' + popup.text() + '\n'
        + popup.buttonText();
}

} // namespace

PopupLayer::PopupLayer(WindowLayer& layer, std::function<engine::Runtime*()> runtime)
    : m_layer(layer)
    , m_runtime(std::move(runtime))
    , m_widget(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new())))
{
    gtk_widget_add_events(m_widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK
                                        | GDK_SMOOTH_SCROLL_MASK | GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK
                                        | GDK_KEY_RELEASE_MASK);
    gtk_widget_set_can_focus(m_widget, TRUE);
    g_signal_connect(m_widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
        static_cast<PopupLayer*>(self)->draw(cr);
        return TRUE;
    }), this);
    g_signal_connect(m_widget, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
        if (event->button == GDK_BUTTON_PRIMARY)
            static_cast<PopupLayer*>(self)->clicked(event->x, event->y);
        return TRUE;
    }), this);
    // Nothing of the pointer or the keys goes on to the page while a popup is up.
    auto swallow = G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; });
    for (const char* signal : {"button-press-event", "scroll-event", "motion-notify-event", "key-press-event",
                               "key-release-event"})
        g_signal_connect(m_widget, signal, swallow, this);
    g_signal_connect(m_widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        static_cast<PopupLayer*>(self)->m_widget = nullptr;
    }), this);
    m_layer.addTopmost(m_widget);
    gtk_widget_set_no_show_all(m_widget, TRUE); // a window shown with all its children leaves this hidden
    takeInput(false);
    g_weak_ref_init(&m_focusBefore, nullptr);
}

PopupLayer::~PopupLayer()
{
    g_weak_ref_clear(&m_focusBefore);
    if (!m_widget)
        return;
    GtkWidget* widget = std::exchange(m_widget, nullptr);
    g_signal_handlers_disconnect_by_data(widget, this);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}

bool PopupLayer::shown() const
{
    return m_widget && gtk_widget_get_visible(m_widget);
}

const engine::Object* PopupLayer::drawnAbove() const
{
    if (!shown())
        return nullptr;
    std::optional<vantrel::ShownPopup> popup = popupUp(m_runtime());
    return popup ? popup->object() : nullptr;
}

void PopupLayer::update()
{
    if (!m_widget)
        return;
    std::optional<vantrel::ShownPopup> popup = popupUp(m_runtime());
    if (!popup || !popup->object())
        return hide();
    // What it shows moves too, in an animation: the picture goes with that, not the frames.
    std::string key = drawnKey(*popup) + '\n'
        + std::to_string(partDigest(*m_runtime(), m_layer.viewport(), *popup->object()));
    if (!shown()) {
            // The keys come here while it is up; the page gets them back after.
        GtkWidget* toplevel = gtk_widget_get_toplevel(m_widget);
        GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
        g_weak_ref_set(&m_focusBefore, focus);
        takeInput(true);
        gtk_widget_show(m_widget);
        gtk_widget_grab_focus(m_widget);
    } else if (key != m_drawn) {
        gtk_widget_queue_draw(m_widget);
    }
    m_drawn = std::move(key);
}

void PopupLayer::hide()
{
    if (!shown())
        return;
    bool focused = gtk_widget_has_focus(m_widget);
    gtk_widget_hide(m_widget);
    takeInput(false);
    m_drawn.clear();
    auto* before = static_cast<GtkWidget*>(g_weak_ref_get(&m_focusBefore));
    g_weak_ref_set(&m_focusBefore, nullptr);
    if (before) {
        if (focused && gtk_widget_get_toplevel(before) == gtk_widget_get_toplevel(m_widget))
            gtk_widget_grab_focus(before);
        g_object_unref(before);
    }
}

void PopupLayer::takeInput(bool take)
{
    // The overlay keeps the window it placed this in, over the pages, after this is hidden:
    // the pointer goes through it to the page.
    if (GtkWidget* overlay = gtk_widget_get_parent(m_widget); overlay && GTK_IS_OVERLAY(overlay))
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), m_widget, !take);
}

void PopupLayer::draw(cairo_t* cr)
{
    engine::Runtime* rt = m_runtime();
    std::optional<vantrel::ShownPopup> popup = popupUp(rt);
    if (const engine::Object* object = popup ? popup->object() : nullptr)
        paintPart(cr, *rt, m_layer.viewport(), *object);
}

void PopupLayer::clicked(double x, double y)
{
    // Taken even where nothing of the popup is hit (the letterbox): the page waits under it.
    if (engine::Runtime* rt = m_runtime())
        clickAt(*rt, m_layer.viewport(), x, y);
}

} // namespace desktop
