#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One event of the control protocol as the sinks get it: its name, its line (the compact JSON
// text a host writes) and its fields. Most events are made as a JSON object; the frequent ones
// of page messages and scripts are written straight into their line, and their fields are read
// back from it only when asked. An event lives only for the call that hands it over: a line
// written straight views a buffer its writer uses again.
class ControlEvent {
public:
    // An event made as an object: its line is the object's dump. Text that is not UTF-8 (a
    // status line, page arguments, stored values) becomes U+FFFD in both, so that every event
    // can be written.
    explicit ControlEvent(nlohmann::json fields);
    // An event written as its line (see appendJsonText); name is the line's "ev".
    static ControlEvent ofLine(std::string_view name, std::string_view line) { return ControlEvent(name, line); }

    ControlEvent(const ControlEvent&) = delete;
    ControlEvent& operator=(const ControlEvent&) = delete;

    std::string_view name() const { return m_name; }
    std::string_view line() const { return m_line; }
    // Read from the line the first time for an event written as its line.
    const nlohmann::json& fields() const;
    // For sinks written for objects.
    operator const nlohmann::json&() const { return fields(); }

private:
    ControlEvent(std::string_view name, std::string_view line)
        : m_name(name)
        , m_line(line)
    {
    }

    std::string_view m_name;
    std::string_view m_line;
    std::string m_ownLine; // the line of an event made as an object
    mutable std::optional<nlohmann::json> m_fields;
};

// Appends text as a JSON string, byte for byte as the object's dump writes it; false, with
// the line then of no use, when text is not UTF-8 (the dump would replace bytes there).
bool appendJsonText(std::string& line, std::string_view text);
void appendJsonNumber(std::string& line, long long value);

// The events written since some point, each as its name and line, at most max of them (the
// oldest go first). The storage of the lines is used again, so that keeping an event costs no
// allocation once the log has filled.
class RecentEvents {
public:
    explicit RecentEvents(std::size_t max)
        : m_max(max)
    {
    }
    void add(const ControlEvent& event);
    void clear();
    std::size_t size() const { return m_count; }
    // One of them is the event want waits for (waitedFor).
    bool anyWaitedFor(const nlohmann::json& want) const;

private:
    struct Kept {
        std::string name;
        std::string line;
    };
    std::size_t m_max;
    std::vector<Kept> m_kept; // a ring from m_first once full
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

} // namespace host
