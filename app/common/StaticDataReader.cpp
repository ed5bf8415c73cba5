/*
 * Runs the shared section walk with JsonScanner as its scanner; the row rules and failure reasons
 * come from the walk.
 */
#include "app/common/StaticDataReader.hpp"

#include "app/common/JsonScanner.hpp"
#include "app/common/StaticDataWalk.hpp"

namespace vantrel {

std::optional<StaticDataDocument> StaticDataReader::read(
    std::string_view input, const std::string& launchTitle, std::string* whyNot)
{
    return static_data_walk::read<JsonScanner>(input, launchTitle, whyNot);
}

} // namespace vantrel
