#pragma once

#include <webkit2/webkit2.h>

#include <optional>

namespace desktop {

// With the inspector in the views: an inspector open on a view when the view goes (a scene
// change, a restart) opens again on the next page that a view loads, in a window of its own
// or, where WebKit allows it, attached as it was. Shared by the views of one app.
class InspectorCarry {
public:
    // Before the view is torn down: its inspector closes with it.
    void viewGoing(WebKitWebView* view);
    // The view's page has loaded: laid out, so the inspector knows whether it can attach.
    void pageLoaded(WebKitWebView* view);

private:
    std::optional<bool> m_attached; // an inspector to open again, and whether attached
};

} // namespace desktop
