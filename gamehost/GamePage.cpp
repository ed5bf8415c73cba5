/*
 * Builds the game page by filling its template with the site's name, the query's values and a
 * script that holds the choices on offer.
 */
#include "gamehost/PageText.hpp"
#include "gamehost/Pages.hpp"

#include <nlohmann/json.hpp>

namespace gamehost {
namespace {

std::string choicesScript(const PageChoices& choices)
{
    // Made an array explicitly, so that no units gives [] and not null.
    nlohmann::json units = nlohmann::json::array();
    for (const PageChoices::Unit& unit : choices.units)
        units.push_back({{"id", unit.id}, {"name", unit.nameKey}, {"type", unit.type}});
    nlohmann::json value = {{"products", choices.products}, {"offSale", choices.offSale}, {"coins", choices.coins},
        {"units", units}};
    // Invalid UTF-8 in a name is replaced; with the default handler dump() would throw and no page
    // would be built.
    return "<script>\nvar choices = " + scriptJson(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        + ";\n</script>";
}

} // namespace

std::string gamePage(Site site, std::string_view rawQuery, const PageChoices& choices)
{
    using namespace pageparts;
    // name, picture and launchurl arrive as Base64.
    return fillPage("game/index.html", {
        {"site", siteName(site)},
        {"query", queryTable(rawQuery, {"name", "picture", "launchurl"})},
        {"choices", choicesScript(choices)},
    });
}

} // namespace gamehost
