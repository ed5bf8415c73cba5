#pragma once

#include "engine/Application.hpp"
#include "hosts/desktop/ui/UiPainter.hpp"
#include "hosts/desktop/webview/DesktopWebView.hpp"

#include <gtk/gtk.h>

#include <map>

namespace desktop {

// The web views over the window's drawing: each an overlay child placed at its frame, mapped
// from the app's screen into the window by the viewport the drawing uses, stretched to the
// window's shape, so a page gets the window's real size and a resize moves them with it.
class WindowLayer final : public WebViewLayer {
public:
    explicit WindowLayer(GtkOverlay* overlay);
    ~WindowLayer() override;

    void addView(GtkWidget* view) override;
    void placeView(GtkWidget* view, const engine::Rect& screenRect) override;
    void removeView(GtkWidget* view) override;

    // A widget over the whole window that stays above every view, the ones added later too.
    void addTopmost(GtkWidget* widget);

    // The viewport changed (a resize, another screen size): every view moves.
    void setViewport(const Viewport& viewport);
    const Viewport& viewport() const { return m_viewport; }

private:
    static gboolean onChildPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation, gpointer self);

    GtkOverlay* m_overlay;
    gulong m_handler = 0;
    Viewport m_viewport;
    std::map<GtkWidget*, engine::Rect> m_frames;
    GtkWidget* m_topmost = nullptr;
};

} // namespace desktop
