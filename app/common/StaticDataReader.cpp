#include "app/common/StaticDataReader.hpp"

#include "app/common/JsonScanner.hpp"

#include "app/common/NumberText.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace vantrel {

namespace {

using Scanner = JsonScanner;

template<typename Row>
struct Field {
    std::string_view name;
    std::optional<std::string> Row::*member;
};

constexpr std::array<Field<StaticDataSystem_Data>, 2> kSystemFields = {{
    {"key", &StaticDataSystem_Data::key},
    {"value", &StaticDataSystem_Data::value},
}};

constexpr std::array<Field<StaticDataPaymentMarket_Data>, 7> kPaymentFields = {{
    {"id", &StaticDataPaymentMarket_Data::id},
    {"instant_market", &StaticDataPaymentMarket_Data::instant_market},
    {"canvas_market", &StaticDataPaymentMarket_Data::canvas_market},
    {"aos_market", &StaticDataPaymentMarket_Data::aos_market},
    {"ios_market_stage", &StaticDataPaymentMarket_Data::ios_market_stage},
    {"ios_market_live", &StaticDataPaymentMarket_Data::ios_market_live},
    {"live", &StaticDataPaymentMarket_Data::live},
}};

constexpr std::array<Field<LocalPushData_Item>, 6> kLocalPushFields = {{
    {"id", &LocalPushData_Item::id},
    {"type", &LocalPushData_Item::type},
    {"time", &LocalPushData_Item::time},
    {"enable", &LocalPushData_Item::enable},
    {"title", &LocalPushData_Item::title},
    {"message", &LocalPushData_Item::message},
}};

constexpr std::array<Field<StaticData_AdsData>, 14> kAdsFields = {{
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

// A row object; false when it is not an object or a named member is neither a text nor null.
template<typename Row, std::size_t N>
bool readRow(Scanner& s, const std::array<Field<Row>, N>& fields, Row& row)
{
    if (s.peek() != '{') {
        s.skipValue();
        return false;
    }
    bool ok = true;
    s.object([&](const std::string& name) {
        const Field<Row>* field = nullptr;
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
        std::optional<std::string>& slot = row.*(field->member);
        char c = s.peek();
        if (c == '"') {
            slot.emplace();
            s.readString(*slot);
        } else if (c == 'n') {
            s.skipValue();
            slot.reset();
        } else {
            s.skipValue();
            ok = false;
        }
    });
    return ok;
}

// A section: an object whose "data" member is an array of rows. Each row is handed to
// sink.take() as soon as it is read; a "data" given twice starts the sink again. Once the
// section is known to be of the wrong shape, the rest of it is only checked for syntax.
template<typename Row, std::size_t N, typename Sink>
bool readSection(Scanner& s, const std::array<Field<Row>, N>& fields, Sink& sink)
{
    sink.reset();
    if (s.peek() != '{') {
        s.skipValue();
        return false;
    }
    bool haveData = false;
    bool valid = false;
    s.object([&](const std::string& key) {
        if (key != "data") {
            s.skipValue();
            return;
        }
        haveData = true;
        sink.reset();
        if (s.peek() != '[') {
            s.skipValue();
            valid = false;
            return;
        }
        valid = true;
        Row row;
        s.array([&] {
            if (!valid) {
                s.skipValue();
                return;
            }
            row = Row{};
            if (readRow(s, fields, row))
                sink.take(row);
            else
                valid = false;
        });
    });
    return haveData && valid;
}

struct SystemsSink {
    StaticDataDocument::Staged<OrderedMap<std::string, std::string>>& out;
    void reset() { out = {}; }
    void take(StaticDataSystem_Data& row)
    {
        if (out.failed)
            return;
        if (!row.key || !out.map.try_emplace(*row.key, std::move(row.value).value_or("")).second)
            out.failed = true;
    }
};

struct ProductsSink {
    StaticDataDocument::Staged<OrderedMap<std::string, PaymentData_ProductID>>& out;
    void reset() { out = {}; }
    void take(StaticDataPaymentMarket_Data& row)
    {
        if (out.failed || row.live != "ON")
            return;
        if (!row.id) {
            out.failed = true;
            return;
        }
        PaymentData_ProductID product{
            *row.id, std::move(row.aos_market).value_or(""), std::move(row.ios_market_live).value_or("")};
        if (!out.map.try_emplace(*row.id, std::move(product)).second)
            out.failed = true;
    }
};

struct LocalPushSink {
    bool& found;
    const std::string& launchTitle;
    void reset() { found = false; }
    void take(LocalPushData_Item& item)
    {
        if (!found && !launchTitle.empty() && item.title == launchTitle)
            found = true;
    }
};

struct AdsSink {
    StaticDataDocument::Staged<OrderedMap<std::string, StaticData_AdsData>>& out;
    void reset() { out = {}; }
    void take(StaticData_AdsData& row)
    {
        if (out.failed)
            return;
        int32_t id = 0;
        if (!row.id || !parseInt32(*row.id, id)) {
            out.failed = true;
            return;
        }
        if (id <= 100)
            return;
        if (!row.name_key) {
            out.failed = true;
            return;
        }
        std::string nameKey = *row.name_key;
        if (!out.map.try_emplace(nameKey, std::move(row)).second)
            out.failed = true;
    }
};

} // namespace

std::optional<StaticDataDocument> StaticDataReader::read(std::string_view text, const std::string& launchTitle)
{
    StaticDataDocument document;
    SystemsSink systems{document.systems};
    ProductsSink products{document.payment_market};
    LocalPushSink localPush{document.local_push.titleFound, launchTitle};
    AdsSink ads{document.ads};
    try {
        Scanner s(text);
        if (s.peek() != '{')
            return std::nullopt;
        s.object([&](const std::string& key) {
            if (key == "systems")
                document.systems.readable = readSection(s, kSystemFields, systems);
            else if (key == "payment_market")
                document.payment_market.readable = readSection(s, kPaymentFields, products);
            else if (key == "local_push")
                document.local_push.readable = readSection(s, kLocalPushFields, localPush);
            else if (key == "ads")
                document.ads.readable = readSection(s, kAdsFields, ads);
            else
                s.skipValue();
        });
        if (!s.atEnd())
            return std::nullopt;
    } catch (const JsonScanner::SyntaxError&) {
        return std::nullopt;
    }
    return document;
}

} // namespace vantrel
