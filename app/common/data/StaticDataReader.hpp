#pragma once

#include "app/common/data/StaticDataRecords.hpp"
#include "app/common/data/StaticTable.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The static-data document read into what the load fills, section by section.
struct StaticDataDocument {
    template<typename Map>
    struct Staged {
        // False when the member is missing or does not have the shape of its record.
        bool readable = false;
        // In row order: what the load puts in its map.
        Map map;
        // A row broke a rule of its map (absent or duplicate key, an advert id that is not a
        // whole number); map holds the rows before it, as the load had filled them.
        bool failed = false;
        // Why the section is not readable, or else why it failed, for a person to read:
        // "static data: \"ads\" row 3: field \"id\" ..." (rows count from 1). "" while usable.
        std::string whyNot;
    };

    // Each system row's key -> value.
    Staged<StaticTable<StaticText>> systems;
    // The products on sale ("live" exactly "ON"), by id.
    Staged<StaticTable<PaymentData_ProductID>> payment_market;
    struct {
        bool readable = false;
        // The items' titles that are not empty, in row order: a notification that opened the
        // app is matched against them.
        std::vector<std::string> titles;
        std::string whyNot;
    } local_push;
    // The advert rows whose id exceeds 100, by name_key.
    Staged<StaticTable<StaticData_AdsData>> ads;
};

// Reads the static data in one pass, applying each row's rule as the row is read; a document
// of a large catalogue is several megabytes, and building a general JSON tree or a list of rows
// first would cost more than the whole load may take.
//
// The text must be one JSON object (RFC 8259, an optional UTF-8 byte order mark before it).
// Within a section, rows are objects whose named members are texts or null (absent); other
// members may hold anything. A member given twice counts once, with its last value.
// Bytes that are not UTF-8, and escaped lone surrogates, read as U+FFFD.
//
// The records' texts are views into one store of the texts the maps keep (not the document,
// which the caller may drop), which each map keeps alive.
class StaticDataReader {
public:
    // Nullopt when the text is not a JSON object; whyNot, when given, then says why. A section
    // of the wrong shape is only marked unreadable; the rest is read all the same. The reasons
    // are written only on a failure: a usable document costs nothing for them.
    static std::optional<StaticDataDocument> read(
        std::string_view text, std::string* whyNot = nullptr);
};

} // namespace vantrel
