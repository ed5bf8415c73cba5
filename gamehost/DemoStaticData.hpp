#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace gamehost {

struct DemoStaticDataSettings {
    std::string liveUrl;   // "native_app_url_live"
    std::string reviewUrl; // "native_app_url_review"
    // "native_aos_review_version"; without it the app stays on the live site unless a deep
    // link asks for review.
    std::optional<std::string> reviewVersion;
    // "game_api_url": where the demo page finds the game server; without it, on its own site.
    std::optional<std::string> gameApiUrl;
};

// The demo static-data document: "systems", "payment_market", "local_push" and "ads", each
// {"data": [rows of text values]}. Members keep the order written here, for people reading it.
nlohmann::ordered_json demoStaticData(const DemoStaticDataSettings& settings);

} // namespace gamehost
