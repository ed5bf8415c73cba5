#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace host {

// What one line of control input is: nothing (a blank line), a refusal with the message of
// its "error" event, or a command (a JSON object) for the protocol to run.
struct ControlLine {
    enum class Kind { Blank, Refused, Command };
    Kind kind = Kind::Blank;
    std::string refusal;
    nlohmann::json command;
};
ControlLine readControlLine(std::string_view line);

// The fields of a command, read so that a missing or mistyped one is named in the error
// (std::invalid_argument, with the message of the command's "error" event).
const nlohmann::json& commandField(const nlohmann::json& c, const char* name);
std::string textField(const nlohmann::json& c, const char* name);
// A number in [low, high]; a whole one when asked. what says what the field takes.
double numberField(const nlohmann::json& c, const char* name, double low, double high, bool whole, const char* what);
// Every field of a JSON object except the listed ones.
nlohmann::json without(const nlohmann::json& object, std::initializer_list<const char*> keys);

// The frames that "frames" (n) and "seconds" (s, on frames of frameSeconds) run.
long framesField(const nlohmann::json& c);
long secondsField(const nlohmann::json& c, double frameSeconds);

// What an "until" waits for: the event's name and the fields it matches ({"ev", "match"}),
// at most timeout real seconds.
struct UntilWant {
    nlohmann::json want;
    double timeout = 10;
};
UntilWant readUntil(const nlohmann::json& command);
// The event is the one want waits for: its name, and the fields of its match.
bool waitedFor(const nlohmann::json& event, const nlohmann::json& want);

} // namespace host
