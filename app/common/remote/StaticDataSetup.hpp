#pragma once

#include "app/common/data/StaticDataTypes.hpp"

#include <string>
#include <string_view>

// What the downloaded static data sets up: Environment, the purchase service, the internal
// link of a launch from a notification.
namespace vantrel::static_data {

// The document applied section by section. False at the first section that fails; what
// earlier sections filled stays filled. whyNot, when given, then says why in words: which
// section, which row (from 1) and which field.
bool apply(std::string_view responseText, std::string* whyNot = nullptr);

// The products on sale, in the static data's order, as the purchase service takes them.
PaymentData paymentData();

// Applies the system keys to the game-site settings. Throws std::invalid_argument when the
// review version has a part that is not a whole number.
void setUpEnvironment();

} // namespace vantrel::static_data
