#pragma once

#include <webkit2/webkit2.h>

#include <optional>

namespace desktop {

// With the inspector in the views: an inspector open on a view when the view goes (a scene
// change, a restart) opens again on the next page that a view shows, attached or in a window
// of its own as it was. Shared by the views of one app.
class InspectorCarry {
public:
    // Before the view is torn down: its inspector closes with it.
    void viewGoing(WebKitWebView* view);
    // The view's page has begun (its load committed).
    void pageBegun(WebKitWebView* view);

private:
    std::optional<bool> m_attached; // an inspector to open again, and whether attached
};

} // namespace desktop
