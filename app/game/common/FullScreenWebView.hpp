#pragma once

#include <functional>

namespace engine {
class Component;
struct Screen;
} // namespace engine

namespace sdk {
class WebView;
} // namespace sdk

namespace vantrel {

// The frame and look the login and game pages share: the view fills the screen's safe area,
// black behind the page, with no scroll bars, and the back key left to the page.
void setUpFullScreenWebView(sdk::WebView& view, const engine::Screen& screen);

// The page's process ended (it crashed, or the system took it): the page is loaded again
// once. A second end within kPageProcessEndWindow seconds of the first is a failure of the
// page, handed to onFailure. Nothing happens once owner is gone.
inline constexpr double kPageProcessEndWindow = 60;
void reloadAfterProcessEnd(engine::Component& owner, sdk::WebView& view, std::function<void()> onFailure);

} // namespace vantrel
