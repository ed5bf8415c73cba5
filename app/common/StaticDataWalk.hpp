#pragma once

// The static-data reader's walk over the document, written for any scanner of JsonScanner's
// shape read in place, so that another JSON reader can be weighed on the same walk. The app
// reads with JsonScanner (StaticDataReader::read).

#include "app/common/JsonScanner.hpp"
#include "app/common/NumberText.hpp"
#include "app/common/StaticDataReader.hpp"
#include "engine/text/Utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::static_data_walk {

// The scanner the walk below is written against: atEnd(), peek(), skipValue(), offset(),
// object(onMember(std::string_view key)), array(onElement()), readText() (a view valid as long
// as the retained text) and SyntaxError on malformed text.

// The rows as they come, as views into the document (the system and product rows are
// StaticDataRecords.hpp's); only the advert rows are kept whole.
struct LocalPushRow {
    std::optional<std::string_view> id;
    std::optional<std::string_view> type;
    std::optional<std::string_view> time;
    std::optional<std::string_view> enable;
    std::optional<std::string_view> title;
    std::optional<std::string_view> message;
};

template<typename Row, typename Text>
struct Field {
    std::string_view name;
    std::optional<Text> Row::*member;
};

inline constexpr std::array<Field<StaticDataSystem_Data, std::string_view>, 2> kSystemFields = {{
    {"key", &StaticDataSystem_Data::key},
    {"value", &StaticDataSystem_Data::value},
}};

inline constexpr std::array<Field<StaticDataPaymentMarket_Data, std::string_view>, 7> kPaymentFields = {{
    {"id", &StaticDataPaymentMarket_Data::id},
    {"instant_market", &StaticDataPaymentMarket_Data::instant_market},
    {"canvas_market", &StaticDataPaymentMarket_Data::canvas_market},
    {"aos_market", &StaticDataPaymentMarket_Data::aos_market},
    {"ios_market_stage", &StaticDataPaymentMarket_Data::ios_market_stage},
    {"ios_market_live", &StaticDataPaymentMarket_Data::ios_market_live},
    {"live", &StaticDataPaymentMarket_Data::live},
}};

inline constexpr std::array<Field<LocalPushRow, std::string_view>, 6> kLocalPushFields = {{
    {"id", &LocalPushRow::id},
    {"type", &LocalPushRow::type},
    {"time", &LocalPushRow::time},
    {"enable", &LocalPushRow::enable},
    {"title", &LocalPushRow::title},
    {"message", &LocalPushRow::message},
}};

const std::array<Field<StaticData_AdsData, StaticText>, 14> kAdsFields = {{
    {"id", &StaticData_AdsData::id},
    {"enabled", &StaticData_AdsData::enabled},
    {"placement_id", &StaticData_AdsData::placement_id},
    {"placement_id_aos", &StaticData_AdsData::placement_id_aos},
    {"placement_id_aos_stage", &StaticData_AdsData::placement_id_aos_stage},
    {"placement_id_ios", &StaticData_AdsData::placement_id_ios},
    {"placement_id_ios_stage", &StaticData_AdsData::placement_id_ios_stage},
    {"name_key", &StaticData_AdsData::name_key},
    {"type", &StaticData_AdsData::type},
    {"preload", &StaticData_AdsData::preload},
    {"daily_count", &StaticData_AdsData::daily_count},
    {"cool_time", &StaticData_AdsData::cool_time},
    {"reward", &StaticData_AdsData::reward},
    {"param", &StaticData_AdsData::param},
}};

inline void setText(std::optional<std::string_view>& slot, std::string_view text) { slot = text; }
inline void setText(std::optional<StaticText>& slot, std::string_view text) { slot = StaticText::view(text); }

// --- Reasons, in words; built only once something is wrong. ---

inline constexpr std::string_view kPrefix = "static data: ";

// What a JSON value is, from its first character.
inline std::string_view kindOf(char first)
{
    switch (first) {
    case '{':
        return "an object";
    case '[':
        return "an array";
    case '"':
        return "a text";
    case 't':
    case 'f':
        return "a boolean";
    case 'n':
        return "null";
    default:
        return "a number"; // the value was checked by skipping it, or refused as not JSON
    }
}

// A value from the data, quoted; a long one is cut (on a character boundary) so that one
// huge value does not become a huge report.
inline std::string quotedValue(std::string_view value)
{
    constexpr std::size_t kLongest = 80;
    std::string out = "\"";
    if (value.size() <= kLongest) {
        out += value;
    } else {
        std::size_t end = kLongest;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
            --end;
        out += value.substr(0, end);
        out += "...";
    }
    out += '"';
    return out;
}

inline std::string sectionFault(std::string_view section, std::string_view what)
{
    std::string out(kPrefix);
    out += "section \"";
    out += section;
    out += '"';
    out += what;
    return out;
}

inline std::string rowFault(std::string_view section, std::size_t row, std::string_view what)
{
    std::string out(kPrefix);
    out += '"';
    out += section;
    out += "\" row ";
    out += std::to_string(row);
    out += what;
    return out;
}

inline std::string fieldFault(std::string_view section, std::size_t row, std::string_view field, std::string_view what)
{
    std::string text = ": field \"";
    text += field;
    text += "\" ";
    text += what;
    return rowFault(section, row, text);
}

// Where a row does not have the shape of its record.
struct RowFault {
    std::string_view field; // "" when the row itself is not an object
    char found = 0;         // the first character of the value found instead
};

// A row object; false when it is not an object or a named member is neither a text nor null
// (fault says which, the first one).
template<typename Scanner, typename Row, typename Text, std::size_t N>
bool readRow(Scanner& s, const std::array<Field<Row, Text>, N>& fields, Row& row, RowFault& fault)
{
    if (char c = s.peek(); c != '{') {
        fault = {{}, c};
        s.skipValue();
        return false;
    }
    bool ok = true;
    s.object([&](std::string_view name) {
        const Field<Row, Text>* field = nullptr;
        for (const auto& f : fields) {
            if (f.name == name) {
                field = &f;
                break;
            }
        }
        if (!field) {
            s.skipValue();
            return;
        }
        std::optional<Text>& slot = row.*(field->member);
        char c = s.peek();
        if (c == '"') {
            setText(slot, s.readText());
        } else if (c == 'n') {
            s.skipValue();
            slot.reset();
        } else {
            if (ok)
                fault = {field->name, c};
            s.skipValue();
            ok = false;
        }
    });
    return ok;
}

// A section: an object whose "data" member is an array of rows. Each row is handed to
// sink.take() as soon as it is read, with its number (from 1); a "data" given twice starts the
// sink again. Once the section is known to be of the wrong shape, the rest of it is only
// checked for syntax; sink.whyNot() then says why, in place of a rule a row broke before.
template<typename Scanner, typename Row, typename Text, std::size_t N, typename Sink>
bool readSection(Scanner& s, std::string_view section, const std::array<Field<Row, Text>, N>& fields, Sink& sink)
{
    sink.reset();
    if (char c = s.peek(); c != '{') {
        sink.whyNot() = sectionFault(section, std::string(" must be an object, not ").append(kindOf(c)));
        s.skipValue();
        return false;
    }
    bool haveData = false;
    bool valid = false;
    s.object([&](std::string_view key) {
        if (key != "data") {
            s.skipValue();
            return;
        }
        haveData = true;
        sink.reset();
        if (char c = s.peek(); c != '[') {
            sink.whyNot() = sectionFault(section, std::string(": \"data\" must be an array, not ").append(kindOf(c)));
            s.skipValue();
            valid = false;
            return;
        }
        valid = true;
        Row row;
        std::size_t number = 0;
        s.array([&] {
            if (!valid) {
                s.skipValue();
                return;
            }
            row = Row{};
            ++number;
            RowFault fault;
            if (readRow(s, fields, row, fault)) {
                sink.take(row, section, number);
                return;
            }
            valid = false;
            if (fault.field.empty())
                sink.whyNot() = rowFault(section, number, std::string(" must be an object, not ").append(kindOf(fault.found)));
            else
                sink.whyNot() = fieldFault(
                    section, number, fault.field, std::string("must be a text or null, not ").append(kindOf(fault.found)));
        });
    });
    if (!haveData)
        sink.whyNot() = sectionFault(section, " has no \"data\"");
    return haveData && valid;
}

// The first rule a row broke fails the section.
template<typename Staged>
void fail(Staged& out, std::string whyNot)
{
    out.failed = true;
    out.whyNot = std::move(whyNot);
}

inline std::string missing(std::string_view section, std::size_t row, std::string_view field)
{
    return fieldFault(section, row, field, "is missing");
}

inline std::string repeated(std::string_view section, std::size_t row, std::string_view field, std::string_view value)
{
    return fieldFault(section, row, field, "repeats " + quotedValue(value) + " of an earlier row");
}

struct SystemsSink {
    StaticDataDocument::Staged<StaticTable<StaticText>>& out;
    void reset() { out = {}; }
    std::string& whyNot() { return out.whyNot; }
    void take(StaticDataSystem_Data& row, std::string_view section, std::size_t number)
    {
        if (out.failed)
            return;
        if (!row.key)
            fail(out, missing(section, number, "key"));
        else if (!out.map.try_emplace(StaticText::view(*row.key), StaticText::view(row.value.value_or(""))).second)
            fail(out, repeated(section, number, "key", *row.key));
    }
};

struct ProductsSink {
    StaticDataDocument::Staged<StaticTable<PaymentData_ProductID>>& out;
    void reset() { out = {}; }
    std::string& whyNot() { return out.whyNot; }
    void take(StaticDataPaymentMarket_Data& row, std::string_view section, std::size_t number)
    {
        if (out.failed || row.live != "ON")
            return;
        if (!row.id) {
            fail(out, fieldFault(section, number, "id", "is missing (the product is on sale)"));
            return;
        }
        StaticText id = StaticText::view(*row.id);
        PaymentData_ProductID product{
            id, StaticText::view(row.aos_market.value_or("")), StaticText::view(row.ios_market_live.value_or(""))};
        if (!out.map.try_emplace(std::move(id), std::move(product)).second)
            fail(out, fieldFault(section, number, "id", "repeats " + quotedValue(*row.id) + " of an earlier product on sale"));
    }
};

struct LocalPushSink {
    bool& found;
    std::string& why;
    const std::string& launchTitle;
    void reset()
    {
        found = false;
        why.clear();
    }
    std::string& whyNot() { return why; }
    void take(LocalPushRow& item, std::string_view, std::size_t)
    {
        if (!found && !launchTitle.empty() && item.title == launchTitle)
            found = true;
    }
};

struct AdsSink {
    StaticDataDocument::Staged<StaticTable<StaticData_AdsData>>& out;
    void reset() { out = {}; }
    std::string& whyNot() { return out.whyNot; }
    void take(StaticData_AdsData& row, std::string_view section, std::size_t number)
    {
        if (out.failed)
            return;
        int32_t id = 0;
        if (!row.id) {
            fail(out, missing(section, number, "id"));
            return;
        }
        if (!parseInt32(*row.id, id)) {
            fail(out, fieldFault(section, number, "id", "must be a whole number, not " + quotedValue(*row.id)));
            return;
        }
        if (id <= 100)
            return;
        if (!row.name_key) {
            fail(out, fieldFault(section, number, "name_key", "is missing (the placement's id is above 100)"));
            return;
        }
        StaticText nameKey = *row.name_key;
        if (!out.map.try_emplace(nameKey, std::move(row)).second)
            fail(out, fieldFault(section, number, "name_key", "repeats " + quotedValue(nameKey) + " of an earlier placement"));
    }
};

// Whether text is all UTF-8; ASCII, most of a document, is checked eight bytes at a time.
inline bool isUtf8(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if ((v & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        engine::Utf8Char c = engine::readUtf8(text, std::size_t(p - text.data()), engine::Utf8Repair::EachByte);
        if (!c.valid)
            return false;
        p += c.length;
    }
    return true;
}

// Copies text to out when it is all UTF-8, checking it a slice at a time while the slice is in
// the cache: one pass over a document of megabytes rather than a check and then a copy.
// False when it is not (out then holds a part of it).
inline bool copyIfUtf8(std::string_view text, std::string& out)
{
    constexpr std::size_t kSlice = 32 * 1024;
    out.clear();
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + kSlice);
        // A slice ends before a byte that starts a character, so no character is cut in two.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        std::string_view slice = text.substr(at, end - at);
        if (!isUtf8(slice))
            return false;
        out.append(slice);
        at = end;
    }
    return true;
}

// The document with each byte that is not UTF-8 replaced by U+FFFD, as the scanner reads such
// a byte in a text. Where each replacement starts in out goes to replaced, to give the
// offsets of faults in the text as it came.
inline void repairUtf8(std::string_view text, std::string& out, std::vector<std::size_t>& replaced)
{
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        engine::Utf8Char c = engine::readUtf8(text, i, engine::Utf8Repair::EachByte);
        if (c.valid) {
            out.append(text.substr(i, c.length));
        } else {
            replaced.push_back(out.size());
            out += "\xEF\xBF\xBD";
        }
        i += c.length;
    }
}

// An offset in the repaired text as an offset in the text as it came: each replacement stood
// for one byte, and an offset within one is just past that byte.
inline std::size_t originalOffset(std::size_t offset, const std::vector<std::size_t>& replaced)
{
    auto after = std::lower_bound(replaced.begin(), replaced.end(), offset);
    std::size_t before = std::size_t(after - replaced.begin());
    if (before == 0)
        return offset;
    std::size_t last = replaced[before - 1];
    if (offset < last + 3)
        return last - 2 * (before - 1) + 1;
    return offset - 2 * before;
}

// A section that never came up in the document.
template<typename Section>
void markMissing(Section& section, std::string_view name)
{
    if (!section.readable && section.whyNot.empty())
        section.whyNot = sectionFault(name, " is missing");
}

// The document read with a scanner of that shape; as StaticDataReader::read.
template<typename Scanner>
std::optional<StaticDataDocument> read(std::string_view input, const std::string& launchTitle, std::string* whyNot)
{
    auto refuse = [&](std::string why) -> std::optional<StaticDataDocument> {
        if (whyNot)
            *whyNot = std::string(kPrefix) + why;
        return std::nullopt;
    };
    // The one copy of the document that the records view; decoded in place as it is read.
    auto text = std::make_shared<std::string>();
    std::vector<std::size_t> replaced;
    if (!copyIfUtf8(input, *text)) {
        text->clear();
        repairUtf8(input, *text, replaced);
    }
    auto offset = [&](std::size_t at) { return std::to_string(originalOffset(at, replaced)); };

    StaticDataDocument document;
    SystemsSink systems{document.systems};
    ProductsSink products{document.payment_market};
    LocalPushSink localPush{document.local_push.titleFound, document.local_push.whyNot, launchTitle};
    AdsSink ads{document.ads};
    Scanner s(JsonScanner::inPlace, *text);
    try {
        if (s.atEnd())
            return refuse("the document is empty");
        if (char c = s.peek(); c != '{') {
            s.skipValue(); // text that is no JSON at all says so below
            return refuse(std::string("not a JSON object but ").append(kindOf(c)));
        }
        s.object([&](std::string_view key) {
            if (key == "systems")
                document.systems.readable = readSection(s, "systems", kSystemFields, systems);
            else if (key == "payment_market")
                document.payment_market.readable = readSection(s, "payment_market", kPaymentFields, products);
            else if (key == "local_push")
                document.local_push.readable = readSection(s, "local_push", kLocalPushFields, localPush);
            else if (key == "ads")
                document.ads.readable = readSection(s, "ads", kAdsFields, ads);
            else
                s.skipValue();
        });
        if (!s.atEnd())
            return refuse("text after the JSON object, at byte " + offset(s.offset()));
    } catch (const JsonScanner::SyntaxError&) {
        return refuse("not valid JSON, near byte " + offset(s.offset()));
    }
    markMissing(document.systems, "systems");
    markMissing(document.payment_market, "payment_market");
    markMissing(document.local_push, "local_push");
    markMissing(document.ads, "ads");
    std::shared_ptr<const void> kept = std::move(text);
    document.systems.map.keep(kept);
    document.payment_market.map.keep(kept);
    document.ads.map.keep(kept);
    return document;
}

} // namespace vantrel::static_data_walk
