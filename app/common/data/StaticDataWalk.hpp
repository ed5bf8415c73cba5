#pragma once

// The static-data reader's walk over the document, written for any scanner of JsonScanner's
// shape, so that another JSON reader can be weighed on the same walk. The app reads with
// JsonScanner (StaticDataReader::read).

#include "app/common/data/JsonScanner.hpp"
#include "app/common/data/NumberText.hpp"
#include "app/common/data/StaticDataReader.hpp"
#include "app/common/data/TextStore.hpp"

#include <array>
#include <concepts>
#include <memory>
#include <string>

namespace vantrel::static_data_walk {

// The scanner the walk below is written against: a constructor from the document's text,
// atEnd(), peek(), skipValue(), offset(), object(onMember(std::string_view key)),
// array(onElement()), readText(), lasts(text) (whether a text read stays valid for the
// scanner's life, not only until the next value) and SyntaxError on malformed text.

// The rows as they come (the system and product rows are StaticDataRecords.hpp's), as views
// valid until the next row; only the advert rows are kept whole.
struct LocalPushRow {
    std::optional<std::string_view> id;
    std::optional<std::string_view> type;
    std::optional<std::string_view> time;
    std::optional<std::string_view> enable;
    std::optional<std::string_view> title;
    std::optional<std::string_view> message;
};

// A named member of a row and the field it fills: Slot is std::optional<std::string_view>
// for the rows read and dropped, StaticField for the advert rows kept.
template<typename Row, typename Slot>
struct Field {
    std::string_view name;
    Slot Row::*member;
};

inline constexpr std::array<Field<StaticDataSystem_Data, std::optional<std::string_view>>, 2> kSystemFields = {{
    {"key", &StaticDataSystem_Data::key},
    {"value", &StaticDataSystem_Data::value},
}};

inline constexpr std::array<Field<StaticDataPaymentMarket_Data, std::optional<std::string_view>>, 7> kPaymentFields = {{
    {"id", &StaticDataPaymentMarket_Data::id},
    {"instant_market", &StaticDataPaymentMarket_Data::instant_market},
    {"canvas_market", &StaticDataPaymentMarket_Data::canvas_market},
    {"aos_market", &StaticDataPaymentMarket_Data::aos_market},
    {"ios_market_stage", &StaticDataPaymentMarket_Data::ios_market_stage},
    {"ios_market_live", &StaticDataPaymentMarket_Data::ios_market_live},
    {"live", &StaticDataPaymentMarket_Data::live},
}};

inline constexpr std::array<Field<LocalPushRow, std::optional<std::string_view>>, 6> kLocalPushFields = {{
    {"id", &LocalPushRow::id},
    {"type", &LocalPushRow::type},
    {"time", &LocalPushRow::time},
    {"enable", &LocalPushRow::enable},
    {"title", &LocalPushRow::title},
    {"message", &LocalPushRow::message},
}};

const std::array<Field<StaticData_AdsData, StaticField>, 14> kAdsFields = {{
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

// Where the texts of the rows go: what the tables keep is copied into one store that they keep
// alive (the downloaded document is not kept); a text of a row read and then dropped stays in
// the document, or, when the scanner decoded it, in a store cleared at each row.
struct Texts {
    TextStore& kept;
    TextStore row{1024};
};

template<typename Scanner>
void setText(std::optional<std::string_view>& slot, std::string_view text, const Scanner& s, Texts& texts)
{
    slot = s.lasts(text) ? text : texts.row.keep(text);
}
template<typename Scanner>
void setText(StaticField& slot, std::string_view text, const Scanner&, Texts& texts)
{
    slot = StaticText::view(texts.kept.keep(text));
}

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

// A sink whose table is keyed by a field of the row hears of that field as soon as it is read
// (sink.keyRead), to have the table's slot for it fetched while the rest of the row is read.
template<typename Sink, typename Row, typename Slot>
concept KeyedSink = requires(Sink& sink, std::string_view key) {
    { Sink::kKey } -> std::convertible_to<Slot Row::*>;
    sink.keyRead(key);
};

// A row object; false when it is not an object or a named member is neither a text nor null
// (fault says which, the first one).
template<typename Scanner, typename Row, typename Slot, std::size_t N, typename Sink>
bool readRow(Scanner& s, const std::array<Field<Row, Slot>, N>& fields, Texts& texts, Sink& sink, Row& row, RowFault& fault)
{
    if (char c = s.peek(); c != '{') {
        fault = {{}, c};
        s.skipValue();
        return false;
    }
    bool ok = true;
    s.object([&](std::string_view name) {
        const Field<Row, Slot>* field = nullptr;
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
        Slot& slot = row.*(field->member);
        char c = s.peek();
        if (c == '"') {
            setText(slot, s.readText(), s, texts);
            if constexpr (KeyedSink<Sink, Row, Slot>) {
                if (field->member == Sink::kKey)
                    sink.keyRead(*slot);
            }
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
template<typename Scanner, typename Row, typename Slot, std::size_t N, typename Sink>
bool readSection(
    Scanner& s, std::string_view section, const std::array<Field<Row, Slot>, N>& fields, Texts& texts, Sink& sink)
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
            texts.row.clear();
            ++number;
            RowFault fault;
            if (readRow(s, fields, texts, sink, row, fault)) {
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

// A text the table keeps.
inline StaticText keepText(TextStore& store, std::string_view text)
{
    return StaticText::view(store.keep(text));
}

// The hash of the last key read, taken when it was read (StaticTable::prefetch); a key that is
// not that very view is hashed again.
struct KeyHash {
    std::string_view key;
    std::size_t hash = 0;

    template<typename Table>
    void read(const Table& table, std::string_view text)
    {
        key = text;
        hash = Table::hashOf(text);
        table.prefetch(hash);
    }
    template<typename Table>
    std::size_t of(std::string_view text) const
    {
        return text.data() == key.data() && text.size() == key.size() ? hash : Table::hashOf(text);
    }
};

// What the sinks of the three tables share: the table being filled, and the hash of the key
// last read.
template<typename V>
struct TableSink {
    using Table = StaticTable<V>;
    StaticDataDocument::Staged<Table>& out;
    KeyHash keyHash{};
    void keyRead(std::string_view key) { keyHash.read(out.map, key); }
    void reset() { out = {}; }
    std::string& whyNot() { return out.whyNot; }
    // Adds key (a copy of read, the row's key) with its value; false when the key is taken.
    template<typename... Args>
    bool add(std::string_view read, StaticText key, Args&&... value)
    {
        return out.map.try_emplace_hashed(keyHash.of<Table>(read), std::move(key), std::forward<Args>(value)...).second;
    }
};

struct SystemsSink : TableSink<StaticText> {
    TextStore& store;
    static constexpr auto kKey = &StaticDataSystem_Data::key;
    void take(StaticDataSystem_Data& row, std::string_view section, std::size_t number)
    {
        if (out.failed)
            return;
        if (!row.key)
            fail(out, missing(section, number, "key"));
        else if (!add(*row.key, keepText(store, *row.key), keepText(store, row.value.value_or(""))))
            fail(out, repeated(section, number, "key", *row.key));
    }
};

struct ProductsSink : TableSink<PaymentData_ProductID> {
    TextStore& store;
    static constexpr auto kKey = &StaticDataPaymentMarket_Data::id;
    void take(StaticDataPaymentMarket_Data& row, std::string_view section, std::size_t number)
    {
        if (out.failed || row.live != "ON")
            return;
        if (!row.id) {
            fail(out, fieldFault(section, number, "id", "is missing (the product is on sale)"));
            return;
        }
        StaticText id = keepText(store, *row.id);
        PaymentData_ProductID product{
            id, keepText(store, row.aos_market.value_or("")), keepText(store, row.ios_market_live.value_or(""))};
        if (!add(*row.id, std::move(id), std::move(product)))
            fail(out, fieldFault(section, number, "id", "repeats " + quotedValue(*row.id) + " of an earlier product on sale"));
    }
};

struct LocalPushSink {
    std::vector<std::string>& titles;
    std::string& why;
    void reset()
    {
        titles.clear();
        why.clear();
    }
    std::string& whyNot() { return why; }
    void take(LocalPushRow& item, std::string_view, std::size_t)
    {
        if (item.title && !item.title->empty())
            titles.emplace_back(*item.title);
    }
};

struct AdsSink : TableSink<StaticData_AdsData> {
    static constexpr auto kKey = &StaticData_AdsData::name_key;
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
        if (!add(nameKey, nameKey, std::move(row)))
            fail(out, fieldFault(section, number, "name_key", "repeats " + quotedValue(nameKey) + " of an earlier placement"));
    }
};

// A section that never came up in the document.
template<typename Section>
void markMissing(Section& section, std::string_view name)
{
    if (!section.readable && section.whyNot.empty())
        section.whyNot = sectionFault(name, " is missing");
}

// The document read with a scanner of that shape; as StaticDataReader::read.
template<typename Scanner>
std::optional<StaticDataDocument> read(std::string_view input, std::string* whyNot)
{
    auto refuse = [&](std::string why) -> std::optional<StaticDataDocument> {
        if (whyNot)
            *whyNot = std::string(kPrefix) + why;
        return std::nullopt;
    };
    // The field texts the tables keep: about a quarter of a document is such text.
    auto store = std::make_shared<TextStore>(input.size() / 4);
    Texts texts{*store};

    StaticDataDocument document;
    SystemsSink systems{{document.systems}, *store};
    ProductsSink products{{document.payment_market}, *store};
    LocalPushSink localPush{document.local_push.titles, document.local_push.whyNot};
    AdsSink ads{{document.ads}};
    Scanner s(input);
    try {
        if (s.atEnd())
            return refuse("the document is empty");
        if (char c = s.peek(); c != '{') {
            s.skipValue(); // text that is no JSON at all says so below
            return refuse(std::string("not a JSON object but ").append(kindOf(c)));
        }
        s.object([&](std::string_view key) {
            if (key == "systems")
                document.systems.readable = readSection(s, "systems", kSystemFields, texts, systems);
            else if (key == "payment_market")
                document.payment_market.readable = readSection(s, "payment_market", kPaymentFields, texts, products);
            else if (key == "local_push")
                document.local_push.readable = readSection(s, "local_push", kLocalPushFields, texts, localPush);
            else if (key == "ads")
                document.ads.readable = readSection(s, "ads", kAdsFields, texts, ads);
            else
                s.skipValue();
        });
        if (!s.atEnd())
            return refuse("text after the JSON object, at byte " + std::to_string(s.offset()));
    } catch (const JsonScanner::SyntaxError&) {
        return refuse("not valid JSON, near byte " + std::to_string(s.offset()));
    }
    markMissing(document.systems, "systems");
    markMissing(document.payment_market, "payment_market");
    markMissing(document.local_push, "local_push");
    markMissing(document.ads, "ads");
    std::shared_ptr<const void> kept = std::move(store);
    document.systems.map.keep(kept);
    document.payment_market.map.keep(kept);
    document.ads.map.keep(kept);
    return document;
}

} // namespace vantrel::static_data_walk
