#include "hosts/common/ControlCommands.hpp"

#include "engine/text/Utf8.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>

using nlohmann::json;

namespace host {

namespace {

// Deeper lines are refused before they are parsed: the parser, the matching of "until" and the
// writing of events all recurse.
constexpr int kMaxDepth = 64;
// The most frames one command runs, so that a count always fits the frame loop.
constexpr double kMaxFrames = std::numeric_limits<std::int32_t>::max();

// True when the brackets of the line, outside its strings, nest deeper than kMaxDepth.
bool nestsTooDeep(std::string_view line)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char ch : line) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return false;
}

// The fields of want all equal those of the event.
bool matches(const json& event, const json& want)
{
    for (auto& [k, v] : want.items()) {
        if (!event.contains(k))
            return false;
        if (v.is_object() && event[k].is_object()) {
            if (!matches(event[k], v))
                return false;
        } else if (event[k] != v) {
            return false;
        }
    }
    return true;
}

// Every event the protocol writes, so that "until" can refuse one that never comes.
bool isEventName(const std::string& name)
{
    static const std::set<std::string> names{
        "done", "error", "eval", "eval_dropped", "http", "http_done", "message", "message_dropped",
        "nonfatal", "open_url", "page_error", "page_finished", "popup", "popup_closed", "prefs", "quit",
        "scene", "sdk", "state", "timeout", "ui", "webview"};
    return names.contains(name);
}

} // namespace

ControlLine readControlLine(std::string_view line)
{
    ControlLine read;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return read;
    read.kind = ControlLine::Kind::Refused;
    // Checked before parsing: the parser's own errors are no words for a user, and it recurses.
    if (!engine::isUtf8(line)) {
        read.refusal = "the line is not UTF-8 text";
        return read;
    }
    if (nestsTooDeep(line)) {
        read.refusal = "the line nests deeper than " + std::to_string(kMaxDepth) + " levels";
        return read;
    }
    read.command = json::parse(line, nullptr, false);
    if (read.command.is_discarded() || !read.command.is_object()) {
        read.refusal = "not a JSON object: " + std::string(line);
        read.command = nullptr;
        return read;
    }
    read.kind = ControlLine::Kind::Command;
    return read;
}

const json& commandField(const json& c, const char* name)
{
    auto it = c.find(name);
    if (it == c.end())
        throw std::invalid_argument(std::string("\"") + name + "\" is missing");
    return *it;
}

std::string textField(const json& c, const char* name)
{
    const json& v = commandField(c, name);
    if (!v.is_string())
        throw std::invalid_argument(std::string("\"") + name + "\" must be a text");
    return v.get<std::string>();
}

// NaN and infinities cannot come from JSON.
double numberField(const json& c, const char* name, double low, double high, bool whole, const char* what)
{
    const json& v = commandField(c, name);
    double d = v.is_number() ? v.get<double>() : 0;
    if (!v.is_number() || d < low || d > high || (whole && d != std::floor(d)))
        throw std::invalid_argument(std::string("\"") + name + "\" must be " + what);
    return d;
}

json without(const json& object, std::initializer_list<const char*> keys)
{
    json rest = json::object();
    for (auto& [k, v] : object.items()) {
        bool skip = false;
        for (const char* key : keys)
            skip = skip || k == key;
        if (!skip)
            rest[k] = v;
    }
    return rest;
}

long framesField(const json& c)
{
    return long(numberField(c, "n", 0, kMaxFrames, true, "a whole number of frames from 0 to 2147483647"));
}

long secondsField(const json& c, double frameSeconds)
{
    return std::lround(numberField(c, "s", 0, kMaxFrames * frameSeconds, false, "a number of seconds from 0 to 35791394")
                       / frameSeconds);
}

UntilWant readUntil(const json& command)
{
    std::string ev = textField(command, "ev");
    if (!isEventName(ev))
        throw std::invalid_argument("unknown event \"" + ev + "\"");
    UntilWant until;
    until.want = {{"ev", ev}, {"match", json::object()}};
    if (command.contains("match")) {
        if (!command["match"].is_object())
            throw std::invalid_argument("\"match\" must be an object");
        until.want["match"] = command["match"];
    }
    if (command.contains("timeout"))
        until.timeout = numberField(command, "timeout", 0, std::numeric_limits<double>::max(), false,
                                    "a number of seconds, 0 or more");
    return until;
}

bool waitedFor(const json& event, const json& want)
{
    return event.value("ev", "") == want["ev"] && matches(event, want["match"]);
}

} // namespace host
