#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {

// One local push text of the static data. A member missing from the row stays absent, and an
// absent field compares unequal to every text ("" included), which std::optional gives us.
struct LocalPushData_Item {
    std::optional<std::string> id;
    std::optional<std::string> type;
    std::optional<std::string> time;
    std::optional<std::string> enable;
    std::optional<std::string> title;
    std::optional<std::string> message;
};

struct LocalPushData {
    std::vector<LocalPushData_Item> data;
};

namespace detail {

// A present member must be a text; anything else means the row does not match its record.
inline void readOptionalText(const nlohmann::json& row, const char* name, std::optional<std::string>& field)
{
    auto it = row.find(name);
    if (it == row.end()) {
        field.reset();
        return;
    }
    if (!it->is_string())
        throw std::invalid_argument(std::string("local_push row member \"") + name + "\" is not a text");
    field = it->get<std::string>();
}

inline void writeOptionalText(nlohmann::json& row, const char* name, const std::optional<std::string>& field)
{
    if (field)
        row[name] = *field;
}

} // namespace detail

inline void from_json(const nlohmann::json& j, LocalPushData_Item& item)
{
    if (!j.is_object())
        throw std::invalid_argument("local_push row is not an object");
    detail::readOptionalText(j, "id", item.id);
    detail::readOptionalText(j, "type", item.type);
    detail::readOptionalText(j, "time", item.time);
    detail::readOptionalText(j, "enable", item.enable);
    detail::readOptionalText(j, "title", item.title);
    detail::readOptionalText(j, "message", item.message);
}

inline void to_json(nlohmann::json& j, const LocalPushData_Item& item)
{
    j = nlohmann::json::object();
    detail::writeOptionalText(j, "id", item.id);
    detail::writeOptionalText(j, "type", item.type);
    detail::writeOptionalText(j, "time", item.time);
    detail::writeOptionalText(j, "enable", item.enable);
    detail::writeOptionalText(j, "title", item.title);
    detail::writeOptionalText(j, "message", item.message);
}

// Throws when the section is not an object, has no "data" array, or holds a row of the wrong shape.
inline void from_json(const nlohmann::json& j, LocalPushData& section)
{
    if (!j.is_object())
        throw std::invalid_argument("local_push is not an object");
    auto it = j.find("data");
    if (it == j.end() || !it->is_array())
        throw std::invalid_argument("local_push has no data array");
    std::vector<LocalPushData_Item> items;
    items.reserve(it->size());
    for (const auto& row : *it)
        items.push_back(row.get<LocalPushData_Item>());
    section.data = std::move(items);
}

inline void to_json(nlohmann::json& j, const LocalPushData& section)
{
    j = nlohmann::json{{"data", section.data}};
}

} // namespace vantrel
