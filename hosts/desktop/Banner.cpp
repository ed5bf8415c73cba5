/*
 * Shows one GTK info bar over the window and tracks the lifetimes of both widgets through their
 * "destroy" signals. The handlers set m_overlay and m_bar to null, so the window, the bar and this
 * object may go in any order. The callback to open travels with the bar itself, not with this
 * object.
 */
#include "hosts/desktop/Banner.hpp"

namespace desktop {

Banner::Banner(GtkOverlay* overlay)
    : m_overlay(overlay)
{
    g_signal_connect(m_overlay, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        static_cast<Banner*>(self)->m_overlay = nullptr;
    }), this);
}

Banner::~Banner()
{
    if (m_bar) {
        // Disconnected first, or destroying the bar would call back into this object. The response
        // handler has the callback as its data, so it is not matched here and frees that callback
        // with the bar.
        g_signal_handlers_disconnect_by_data(m_bar, this);
        gtk_widget_destroy(m_bar);
    }
    if (m_overlay)
        g_signal_handlers_disconnect_by_data(m_overlay, this);
}

void Banner::show(const std::string& title, const std::string& body, std::function<void()> open)
{
    if (!m_overlay)
        return;
    if (m_bar)
        gtk_widget_destroy(m_bar);
    m_bar = gtk_info_bar_new_with_buttons("Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(m_bar), TRUE);
    gtk_widget_set_valign(m_bar, GTK_ALIGN_START);
    GtkWidget* text = gtk_label_new(nullptr);
    // Escapes both texts, so a "<" in a title is shown and does not break the markup.
    gchar* markup = g_markup_printf_escaped("<b>%s</b>\n%s", title.c_str(), body.c_str());
    gtk_label_set_markup(GTK_LABEL(text), markup);
    g_free(markup);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(m_bar))), text);
    // The bar owns what it opens: it is freed with the bar's handler.
    auto* held = new std::function<void()>(std::move(open));
    // The close button also ends up here: it closes the bar without running the callback.
    g_signal_connect_data(m_bar, "response", G_CALLBACK(+[](GtkInfoBar* bar, gint response, gpointer open) {
        if (response == GTK_RESPONSE_ACCEPT)
            (*static_cast<std::function<void()>*>(open))();
        gtk_widget_destroy(GTK_WIDGET(bar));
    }), held, +[](gpointer open, GClosure*) { delete static_cast<std::function<void()>*>(open); }, GConnectFlags(0));
    g_signal_connect(m_bar, "destroy", G_CALLBACK(+[](GtkWidget* bar, gpointer self) {
        auto* banner = static_cast<Banner*>(self);
        if (banner->m_bar == bar)
            banner->m_bar = nullptr;
    }), this);
    gtk_overlay_add_overlay(m_overlay, m_bar);
    gtk_widget_show_all(m_bar);
}

} // namespace desktop
