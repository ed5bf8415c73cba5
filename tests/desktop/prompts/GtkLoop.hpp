#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace desktop::test {

inline void initGtk()
{
    static const bool ok = gtk_init_check(nullptr, nullptr);
    if (!ok)
        throw std::runtime_error("no display for GTK");
}

// Runs the main loop until done() holds; false when it did not within a generous bound.
inline bool iterateUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30))
{
    auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// The visible dialog whose title starts with prefix, or null.
inline GtkDialog* findDialog(const std::string& prefix)
{
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        const char* title = gtk_window_get_title(window);
        if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && title
            && std::string(title).rfind(prefix, 0) == 0)
            found = GTK_DIALOG(window);
    }
    g_list_free(windows);
    return found;
}

namespace detail {
inline void collectButton(GtkWidget* widget, gpointer data)
{
    auto* search = static_cast<std::pair<std::string, GtkButton*>*>(data);
    if (GTK_IS_BUTTON(widget)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(widget));
        if (label && search->first == label)
            search->second = GTK_BUTTON(widget);
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collectButton, data);
}
} // namespace detail

// The button of dialog that reads label, or null.
inline GtkButton* findButton(GtkDialog* dialog, const std::string& label)
{
    std::pair<std::string, GtkButton*> search{label, nullptr};
    gtk_container_forall(GTK_CONTAINER(dialog), detail::collectButton, &search);
    return search.second;
}

namespace detail {
inline void collectText(GtkWidget* widget, gpointer data)
{
    auto* out = static_cast<std::string*>(data);
    if (GTK_IS_LABEL(widget))
        *out += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collectText, data);
}
} // namespace detail

// Every label text inside widget, one a line.
inline std::string texts(GtkWidget* widget)
{
    std::string out;
    detail::collectText(widget, &out);
    return out;
}

} // namespace desktop::test
