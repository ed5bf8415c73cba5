#include "app/game/common/FullScreenWebView.hpp"

#include "engine/Application.hpp"
#include "sdk/webview/WebView.hpp"

namespace vantrel {

void setUpFullScreenWebView(sdk::WebView& view, const engine::Screen& screen)
{
    // The safe area counts y from the bottom edge; the frame is measured from the top-left.
    const engine::Rect& safe = screen.safeArea;
    float right = safe.x + safe.width;
    float top = safe.y + safe.height;
    view.setFrame(engine::Rect{float(screen.width) - right, float(screen.height) - top, right, top});
    view.setBackgroundColor(engine::Color::black());
    view.setBackButtonEnabled(false); // the page decides what the back key does
    view.setVerticalScrollBarEnabled(false);
    view.setHorizontalScrollBarEnabled(false);
}

} // namespace vantrel
