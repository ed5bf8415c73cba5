#include "app/common/ui/AppTrackingTransparencyPopup.hpp"

namespace vantrel {

// Android has no tracking prompt: both handlers stay empty.
void AppTrackingTransparencyPopup::onCreate() {}

void AppTrackingTransparencyPopup::onStart() {}

} // namespace vantrel
