#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace engine {
class Object;
class Runtime;
} // namespace engine

namespace desktop {

class WindowLayer;

// The app's popup above the pages. While a popup of the app is up, a clear drawing over the
// whole window, above every web view, paints it (its dimmed backdrop too) and takes the
// pointer and the keys, so the page underneath stays as it is and hears none of them. With no
// popup up it is hidden: the page takes the input again, and nothing is drawn for it.
class PopupLayer {
public:
    // runtime: the running app's, or null.
    PopupLayer(WindowLayer& layer, std::function<engine::Runtime*()> runtime);
    ~PopupLayer();
    PopupLayer(const PopupLayer&) = delete;
    PopupLayer& operator=(const PopupLayer&) = delete;

    // Follows the app: shown while a popup is up, hidden otherwise, drawn again when another
    // popup comes up or what it shows changes (its texts, a move or fade of its parts). After each frame, and before a picture of the window.
    void update();
    bool shown() const;
    // What the drawing under the pages leaves out: the popup this layer paints, for this frame.
    const engine::Object* drawnAbove() const;

private:
    void draw(cairo_t* cr);
    void clicked(double x, double y);
    void hide();
    void takeInput(bool take);

    WindowLayer& m_layer;
    std::function<engine::Runtime*()> m_runtime;
    GtkWidget* m_widget = nullptr; // held until this goes; null once destroyed with the window
    std::string m_drawn;           // what was last drawn: which popup, and its texts
    GWeakRef m_focusBefore;        // what had the keys before the popup came
};

} // namespace desktop
