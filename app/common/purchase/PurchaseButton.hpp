#pragma once

#include "engine/Component.hpp"

#include <string>

namespace vantrel {

// Asks the purchase service whether its product has been bought when the button on the same
// object is clicked, and does nothing else with the answer.
class PurchaseButton : public engine::Component {
public:
    std::string targetProductID;

protected:
    void onStart() override;

private:
    void OnClick();
};

} // namespace vantrel
