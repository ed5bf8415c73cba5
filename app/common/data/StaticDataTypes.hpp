#pragma once

#include "app/common/data/StaticText.hpp"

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
    StaticField id;
    StaticField enabled;
    StaticField placement_id;
    StaticField placement_id_aos;
    StaticField placement_id_aos_stage;
    StaticField placement_id_ios;
    StaticField placement_id_ios_stage;
    StaticField name_key;
    StaticField type;
    StaticField preload;
    StaticField daily_count;
    StaticField cool_time;
    StaticField reward;
    StaticField param;

    // id, enabled, name_key and preload joined by ","; an absent field reads as "".
    std::string ToString() const
    {
        std::string text;
        for (const StaticField* field : {&id, &enabled, &name_key, &preload}) {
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
