#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gamehost {

// The game host serves the same pages for the live site (at its base address) and for the
// review site (under "/review"); the page says which one it is.
enum class Site { Live, Review };

// What the game page offers to buy and to show, read from the static data being served.
struct PageChoices {
    struct Unit {
        std::string id;      // the Android unit id
        std::string nameKey;
        std::string type;    // the page's numbering: "1" rewarded, "2" interstitial
    };
    std::vector<std::string> products; // ids of the products on sale
    std::vector<std::string> offSale;  // ids of the other products, shown as not on sale
    std::map<std::string, std::string> coins; // product id -> the coins its row gives, where it gives them
    std::vector<Unit> units;           // enabled placements the app keeps (id above 100)
};

// Empty choices when the text is not a static-data document of the expected shape, so a
// broken document still gets a page.
PageChoices pageChoices(const std::string& staticJsonText);

// "/AppLogin.html": web/login/index.html with the site and the query it received filled in.
std::string loginPage(Site site, std::string_view rawQuery);

// The game page: web/game/index.html with the site, its query (Base64 values decoded beside
// them) and the choices of the static data being served filled in.
std::string gamePage(Site site, std::string_view rawQuery, const PageChoices& choices);

// A file of web/ compiled into the host, by its name there ("game/game.js"); nullopt for any
// other name.
std::optional<std::string_view> webFile(std::string_view name);

// web/vantrel-bridge.js, served at "/vantrel-bridge.js": the pages' bridge to the app.
std::string_view bridgeLibrary();

namespace pageparts {
std::string queryTable(std::string_view rawQuery, const std::vector<std::string_view>& base64Keys);
std::string siteName(Site site);
// The page file with each "<!-- vantrel:KEY -->" marker replaced by its text.
std::string fillPage(std::string_view file, const std::vector<std::pair<std::string_view, std::string>>& parts);
} // namespace pageparts

} // namespace gamehost
