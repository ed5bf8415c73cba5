/*
 * Supplies the variable parts of the host's pages: the products and advert units found in the
 * static data, a table of the received query, and the filling of markers in an embedded page.
 * Damaged or incomplete static data yields fewer choices instead of an error, while asking for a
 * page that is not compiled in throws.
 */
#include "gamehost/PageText.hpp"
#include "gamehost/Pages.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace gamehost {

PageChoices pageChoices(const std::string& staticJsonText)
{
    PageChoices choices;
    // With exceptions off, text that is not JSON gives a discarded value, which is no object, so
    // the choices stay empty.
    nlohmann::json document = nlohmann::json::parse(staticJsonText, nullptr, false);
    if (!document.is_object())
        return choices;
    // The pointer returned leads into document and is null when the section or its "data" array is
    // missing or of another type.
    auto rows = [&](const char* member) {
        const nlohmann::json* data = nullptr;
        if (auto section = document.find(member); section != document.end() && section->is_object())
            if (auto found = section->find("data"); found != section->end() && found->is_array())
                data = &*found;
        return data;
    };
    // A field that is not a string reads as empty, so a row with the numeric id 101 is skipped
    // just like one without an id.
    auto text = [](const nlohmann::json& row, const char* field) {
        if (!row.is_object())
            return std::string();
        auto value = row.find(field);
        return value != row.end() && value->is_string() ? value->get<std::string>() : std::string();
    };

    if (const nlohmann::json* products = rows("payment_market")) {
        for (const nlohmann::json& row : *products) {
            std::string id = text(row, "id");
            if (id.empty())
                continue;
            (text(row, "live") == "ON" ? choices.products : choices.offSale).push_back(id);
            // Coins are kept for products off sale as well; when an id occurs twice, the later
            // row's coins replace the earlier ones.
            if (std::string coins = text(row, "coins"); !coins.empty())
                choices.coins[id] = coins;
        }
    }
    if (const nlohmann::json* ads = rows("ads")) {
        for (const nlohmann::json& row : *ads) {
            std::string id = text(row, "id");
            int number = 0;
            auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
            // The whole id must be a number above 100: "101" is kept, while "100", "101a" and an
            // empty id are dropped.
            bool kept = error == std::errc() && end == id.data() + id.size() && number > 100;
            std::string unit = text(row, "placement_id_aos");
            if (!kept || text(row, "enabled") != "1" || unit.empty())
                continue;
            // Any type other than "1" counts as "2", a missing one included.
            choices.units.push_back({unit, text(row, "name_key"), text(row, "type") == "1" ? "1" : "2"});
        }
    }
    return choices;
}

std::string_view bridgeLibrary()
{
    return *webFile("vantrel-bridge.js");
}

namespace pageparts {

std::string siteName(Site site)
{
    return site == Site::Review ? "review" : "live";
}

std::string queryTable(std::string_view rawQuery, const std::vector<std::string_view>& base64Keys)
{
    std::string html = "<table id=\"query\">\n<tr><th>key</th><th>value</th><th>decoded</th></tr>\n";
    for (const auto& [key, value] : splitRawQuery(rawQuery)) {
        std::string decoded;
        // Keys are matched as received, without percent-decoding. The decoded text is arbitrary
        // input, so it is escaped below like the raw key and value.
        if (std::find(base64Keys.begin(), base64Keys.end(), key) != base64Keys.end() && !value.empty()) {
            std::optional<std::string> text = base64Decode(value);
            decoded = text ? *text : "(not Base64)";
        }
        html += "<tr><td>" + htmlEscape(key) + "</td><td>" + htmlEscape(value) + "</td><td>" + htmlEscape(decoded)
            + "</td></tr>\n";
    }
    html += "</table>\n";
    return html;
}

std::string fillPage(std::string_view file, const std::vector<std::pair<std::string_view, std::string>>& parts)
{
    std::optional<std::string_view> text = webFile(file);
    if (!text)
        throw std::logic_error("no embedded page " + std::string(file));
    std::string page(*text);
    // Values go in as they are, so the caller escapes them. Parts are applied in order: a marker
    // inside an earlier value is filled by a later part of that key.
    for (const auto& [key, value] : parts) {
        const std::string marker = "<!-- vantrel:" + std::string(key) + " -->";
        // The search resumes behind the inserted value, so a value holding its own marker cannot
        // loop forever.
        for (std::size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + value.size()))
            page.replace(at, marker.size(), value);
    }
    return page;
}

} // namespace pageparts
} // namespace gamehost
