/*
 * Builds the login page by filling its site and query markers through fillPage.
 */
#include "gamehost/Pages.hpp"

namespace gamehost {

std::string loginPage(Site site, std::string_view rawQuery)
{
    using namespace pageparts;
    return fillPage("login/index.html", {{"site", siteName(site)}, {"query", queryTable(rawQuery, {})}});
}

} // namespace gamehost
