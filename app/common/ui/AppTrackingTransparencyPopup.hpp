#pragma once

#include "engine/Component.hpp"

namespace vantrel {

// The tracking-permission prompt exists only on iOS; on Android it does nothing.
class AppTrackingTransparencyPopup : public engine::Component {
protected:
    void onCreate() override;
    void onStart() override;
};

} // namespace vantrel
