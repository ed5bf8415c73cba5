/*
 * Wires a button's click to a purchase lookup.
 */
#include "app/common/purchase/PurchaseButton.hpp"

#include "app/common/purchase/IAPManager.hpp"

#include "engine/Object.hpp"
#include "engine/ui/Button.hpp"

namespace vantrel {

void PurchaseButton::onStart()
{
    auto* button = getComponent<engine::Button>();
    if (!button)
        return;
    button->onClick.subscribe(engine::whileAlive(*this, &PurchaseButton::OnClick));
}

void PurchaseButton::OnClick()
{
    // Instance() creates the manager when none is live; before store initialisation the answer is
    // false.
    IAPManager::Instance().HadPurchased(targetProductID);
}

} // namespace vantrel
