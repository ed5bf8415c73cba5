#include "app/game/common/FullScreenWebView.hpp"

#include "engine/Application.hpp"
#include "engine/Component.hpp"
#include "engine/Runtime.hpp"
#include "sdk/webview/WebView.hpp"

#include <memory>
#include <optional>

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

void reloadAfterProcessEnd(engine::Component& owner, sdk::WebView& view, std::function<void()> onFailure)
{
    // Unscaled: a paused or slowed game must not stretch the window.
    auto lastEnd = std::make_shared<std::optional<double>>();
    view.processEnded.subscribe(engine::whileAlive(owner, [lastEnd, onFailure = std::move(onFailure)](
                                                              engine::Component& self, sdk::WebView& ended) {
        double now = self.runtime().time().unscaledTime;
        if (*lastEnd && now - **lastEnd < kPageProcessEndWindow) {
            lastEnd->reset();
            if (onFailure)
                onFailure();
            return;
        }
        *lastEnd = now;
        ended.reload();
    }));
}

} // namespace vantrel
