#include "gamehost/DemoStaticData.hpp"

namespace gamehost {
namespace {

using Json = nlohmann::ordered_json;

Json systemRow(const std::string& key, const std::string& value)
{
    return {{"key", key}, {"value", value}};
}

// "coins": what the game server credits for the product; the app ignores the field.
Json productRow(const std::string& id, const std::string& coins, const std::string& live)
{
    const std::string storeId = "com.orbenda.vantrel." + id;
    return {{"id", id},
            {"instant_market", ""},
            {"canvas_market", ""},
            {"aos_market", storeId},
            {"ios_market_stage", storeId + ".stage"},
            {"ios_market_live", storeId},
            {"live", live},
            {"coins", coins}};
}

Json pushRow(const std::string& id, const std::string& type, const std::string& time, const std::string& title,
             const std::string& message)
{
    return {{"id", id}, {"type", type}, {"time", time}, {"enable", "1"}, {"title", title}, {"message", message}};
}

struct AdRow {
    const char* id;
    const char* unit;    // Android unit id: 16 lowercase hexadecimal digits
    const char* iosUnit;
    const char* nameKey;
    const char* type;    // the page's numbering: "1" rewarded, anything else interstitial
    const char* preload;
    const char* dailyCount;
    const char* coolTime;
    const char* reward;
    const char* param;
};

Json adRow(const AdRow& row)
{
    return {{"id", row.id},
            {"enabled", "1"},
            {"placement_id", ""},
            {"placement_id_aos", row.unit},
            {"placement_id_aos_stage", row.unit},
            {"placement_id_ios", row.iosUnit},
            {"placement_id_ios_stage", row.iosUnit},
            {"name_key", row.nameKey},
            {"type", row.type},
            {"preload", row.preload},
            {"daily_count", row.dailyCount},
            {"cool_time", row.coolTime},
            {"reward", row.reward},
            {"param", row.param}};
}

} // namespace

Json demoStaticData(const DemoStaticDataSettings& settings)
{
    Json systems = Json::array({systemRow("native_app_url_live", settings.liveUrl),
                                systemRow("native_app_url_review", settings.reviewUrl)});
    if (settings.reviewVersion)
        systems.push_back(systemRow("native_aos_review_version", *settings.reviewVersion));
    // Read by the demo page only; the app keeps unknown keys.
    if (settings.gameApiUrl)
        systems.push_back(systemRow("game_api_url", *settings.gameApiUrl));
    // Read by nobody; the app keeps unknown keys.
    systems.push_back(systemRow("maintenance", "off"));

    Json products = Json::array({productRow("coin_1", "1000", "ON"), productRow("coin_2", "5500", "ON"),
                                 productRow("coin_3", "12000", "ON"), productRow("coin_legacy", "500", "OFF")});

    Json pushes = Json::array({pushRow("1", "daily", "86400", "Your daily bonus is ready", "Spin now to collect it."),
                               pushRow("2", "comeback", "259200", "We miss you", "Free spins are waiting for you.")});

    // The interstitial and rewarded units are those the app also knows by kind, so "ad_show"
    // works with them as well as "ad_show_v2". Rows up to id 100 are left over from an older
    // app and are dropped by it.
    const AdRow adRows[] = {
        {"100", "5e7d9b0a2c4f6e81", "e81c3a5b7d9f0246", "legacy_interstitial", "2", "1", "0", "0", "0", ""},
        {"101", "3f9a0c2e7b8d1456", "b7d1456e3f9a0c2e", "interstitial_main", "2", "1", "20", "60", "0", ""},
        {"102", "9c2b4d6f8a0e1357", "0e13579c2b4d6f8a", "rewarded_main", "1", "1", "10", "0", "1000", "coins"},
        {"103", "a1c4e6f8091b2d3c", "91b2d3ca1c4e6f80", "interstitial_bonus", "2", "0", "5", "300", "0", ""},
    };
    Json ads = Json::array();
    for (const AdRow& row : adRows)
        ads.push_back(adRow(row));

    return {{"systems", {{"data", systems}}},
            {"payment_market", {{"data", products}}},
            {"local_push", {{"data", pushes}}},
            {"ads", {{"data", ads}}}};
}

} // namespace gamehost
