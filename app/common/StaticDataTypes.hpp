#pragma once

#include "app/common/StaticText.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// One product on sale, as the purchase service registers it with the store.
struct PaymentData_ProductID {
    StaticText id;
    StaticText aos_market; // the product's id in Google Play
    StaticText ios_market; // the product's id in the App Store

    bool operator==(const PaymentData_ProductID&) const = default;
};

// The product list handed to the purchase service.
struct PaymentData {
    std::vector<PaymentData_ProductID> data;
    // The static data that texts of data view, kept while the list lives.
    std::shared_ptr<const void> text;
};

// One advert placement of the static data. A member missing from its JSON row stays absent,
// and an absent field is unequal to every text, "" included, hence the optionals. Texts read
// from the document view it; whoever keeps a copy of a record keeps the table's text() too.
struct StaticData_AdsData {
    std::optional<StaticText> id;
    std::optional<StaticText> enabled;
    std::optional<StaticText> placement_id;
    std::optional<StaticText> placement_id_aos;
    std::optional<StaticText> placement_id_aos_stage;
    std::optional<StaticText> placement_id_ios;
    std::optional<StaticText> placement_id_ios_stage;
    std::optional<StaticText> name_key;
    std::optional<StaticText> type;
    std::optional<StaticText> preload;
    std::optional<StaticText> daily_count;
    std::optional<StaticText> cool_time;
    std::optional<StaticText> reward;
    std::optional<StaticText> param;

    // id, enabled, name_key and preload joined by ","; an absent field reads as "".
    std::string ToString() const
    {
        std::string text;
        for (const std::optional<StaticText>* field : {&id, &enabled, &name_key, &preload}) {
            if (field != &id)
                text += ',';
            if (*field)
                text += **field;
        }
        return text;
    }

    bool operator==(const StaticData_AdsData&) const = default;
};

} // namespace vantrel
