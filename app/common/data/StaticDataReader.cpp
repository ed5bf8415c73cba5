/*
 * Instantiates the templated document walk with JsonScanner here, keeping both out of the public
 * header.
 */
#include "app/common/data/StaticDataReader.hpp"

#include "app/common/data/JsonScanner.hpp"
#include "app/common/data/StaticDataWalk.hpp"

namespace vantrel {

std::optional<StaticDataDocument> StaticDataReader::read(
    std::string_view input, std::string* whyNot)
{
    // Leaves whyNot untouched unless the whole document is refused; an unreadable section carries
    // its own reason.
    return static_data_walk::read<JsonScanner>(input, whyNot);
}

} // namespace vantrel
