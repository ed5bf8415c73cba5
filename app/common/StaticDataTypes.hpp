#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// One product on sale, as the purchase service registers it with the store.
struct PaymentData_ProductID {
    std::string id;
    std::string aos_market; // the product's id in Google Play
    std::string ios_market; // the product's id in the App Store

    bool operator==(const PaymentData_ProductID&) const = default;
};

// The product list handed to the purchase service.
struct PaymentData {
    std::vector<PaymentData_ProductID> data;
};

// One advert placement of the static data. A member missing from its JSON row stays absent,
// and an absent field is unequal to every text, "" included, hence the optionals.
struct StaticData_AdsData {
    std::optional<std::string> id;
    std::optional<std::string> enabled;
    std::optional<std::string> placement_id;
    std::optional<std::string> placement_id_aos;
    std::optional<std::string> placement_id_aos_stage;
    std::optional<std::string> placement_id_ios;
    std::optional<std::string> placement_id_ios_stage;
    std::optional<std::string> name_key;
    std::optional<std::string> type;
    std::optional<std::string> preload;
    std::optional<std::string> daily_count;
    std::optional<std::string> cool_time;
    std::optional<std::string> reward;
    std::optional<std::string> param;

    // id, enabled, name_key and preload joined by ","; an absent field reads as "".
    std::string ToString() const
    {
        return id.value_or("") + "," + enabled.value_or("") + "," + name_key.value_or("") + ","
            + preload.value_or("");
    }

    bool operator==(const StaticData_AdsData&) const = default;
};

} // namespace vantrel
