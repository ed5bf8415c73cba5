#pragma once

namespace engine {
struct Screen;
} // namespace engine

namespace sdk {
class WebView;
} // namespace sdk

namespace vantrel {

// The frame and look the login and game pages share: the view fills the screen's safe area,
// black behind the page, with no scroll bars, and the back key left to the page.
void setUpFullScreenWebView(sdk::WebView& view, const engine::Screen& screen);

} // namespace vantrel
