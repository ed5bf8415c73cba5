#pragma once

#include "hosts/common/ControlEvent.hpp"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace host {

// One event as text for a person: its name, then its fields in words, every address and script
// whole ("scene         InGameScene"). A popup's text of several lines follows on lines of
// its own, indented.
std::string prettyLine(const nlohmann::json& event);
// An "ignored" event's message and reason: "vantrel://purchase: absent argument \"ticket\"".
std::string ignoredText(const nlohmann::json& event);

// How a program writes its events: one line each, JSON or readable. The lines are held until
// flush(), which the protocol asks for whenever it goes back to waiting.
class EventWriter {
public:
    EventWriter(std::ostream& out, bool pretty)
        : m_out(out)
        , m_pretty(pretty)
    {
    }
    // A JSON line is the event's own line, as it came.
    void write(const ControlEvent& event);
    void write(const nlohmann::json& event);
    void flush();

private:
    std::ostream& m_out;
    bool m_pretty;
};

} // namespace host
