#pragma once

#include "app/common/data/LocalPushData.hpp"
#include "app/common/data/StaticDataTypes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The rows of the static data as they come. A member missing from a row (or null) leaves
// its field absent, and an absent field is unequal to every text, "" included.

// The reader fills a row at a time with views into the document it keeps, and takes what it
// needs from each row before the next: a row is never kept.
struct StaticDataSystem_Data {
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
};

struct StaticSystemData {
    std::vector<StaticDataSystem_Data> data;
};

struct StaticDataPaymentMarket_Data {
    std::optional<std::string_view> id;
    std::optional<std::string_view> instant_market;
    std::optional<std::string_view> canvas_market;
    std::optional<std::string_view> aos_market;
    std::optional<std::string_view> ios_market_stage;
    std::optional<std::string_view> ios_market_live;
    std::optional<std::string_view> live;
};

struct StaticDataPaymentMarket {
    std::vector<StaticDataPaymentMarket_Data> data;
};

struct StaticDataAdsData {
    std::vector<StaticData_AdsData> data;

    // The rows' text forms joined by "\n".
    std::string ToString() const
    {
        std::string text;
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (i > 0)
                text += '\n';
            text += data[i].ToString();
        }
        return text;
    }
};

// The script version document "/version.txt".
struct VersionData {
    std::optional<std::string> js_version;
};

} // namespace vantrel
