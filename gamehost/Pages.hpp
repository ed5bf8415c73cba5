#pragma once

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
    std::vector<Unit> units;           // enabled placements the app keeps (id above 100)
};

// Empty choices when the text is not a static-data document of the expected shape, so a
// broken document still gets a page.
PageChoices pageChoices(const std::string& staticJsonText);

// "/AppLogin.html": the sign-in choices as "applogin" commands, and the page functions the
// app calls on the login page. rawQuery is shown as received.
std::string loginPage(Site site, std::string_view rawQuery);

// The game page: shows its query (Base64 values decoded beside them), sends a few
// "vantrel" commands, and logs every page function the app calls.
std::string gamePage(Site site, std::string_view rawQuery, const PageChoices& choices);

// web/vantrel-bridge.js, served at "/vantrel-bridge.js": the pages' bridge to the app.
std::string_view bridgeLibrary();

// Shared by both pages.
namespace pageparts {
std::string head(std::string_view title);
std::string queryTable(std::string_view rawQuery, const std::vector<std::string_view>& base64Keys);
// Loads the page library, then Base64 decoding and the log as an inline script.
std::string bridgeScript();
struct PageFunction {
    std::string_view name;
    std::vector<int> base64Args; // arguments logged decoded as well
};
// Global functions that log each call; a page adds behaviour through after['name'].
std::string pageFunctions(const std::vector<PageFunction>& functions);
std::string siteName(Site site);
// The end every page shares: the query it received, its log, the bridge script and its page
// functions. The caller has just closed its own last section.
std::string pageTail(std::string_view rawQuery, const std::vector<std::string_view>& base64Keys,
                     const std::vector<PageFunction>& functions);
} // namespace pageparts

} // namespace gamehost
