/*
 * Subscribes to the Button found at start and passes targetProductID to IAPManager on a click.
 */
#include "app/common/PurchaseButton.hpp"

#include "app/common/IAPManager.hpp"

#include "engine/Object.hpp"
#include "engine/ui/Button.hpp"

namespace vantrel {

void PurchaseButton::onStart()
{
    auto* button = getComponent<engine::Button>();
    if (!button)
        return;
    // A weak reference lets a late click find the component gone without keeping it alive.
    std::weak_ptr<engine::Component> self = weak_from_this();
    button->onClick.subscribe([self, this] {
        if (auto alive = self.lock(); alive && !alive->isDestroyed())
            OnClick();
    });
}

void PurchaseButton::OnClick()
{
    IAPManager::Instance().HadPurchased(targetProductID);
}

} // namespace vantrel
