#include "hosts/common/PrettyPrinter.hpp"

#include <cstdio>
#include <ostream>

namespace host {

namespace {

// The event name in a column of its own; the longer names push the rest one space on.
constexpr std::size_t kLabelWidth = 14;

std::string text(const nlohmann::json& event, const char* key)
{
    if (!event.contains(key))
        return "";
    const auto& v = event[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Only what echoes a line of input is cut: a person wrote it and has it, and it can be huge.
std::string shorten(std::string s, std::size_t max = 160)
{
    if (s.size() > max) {
        // Cut before a whole character, not inside its UTF-8 bytes.
        while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80)
            --max;
        s = s.substr(0, max) + "…";
    }
    return s;
}

std::string label(const std::string& ev)
{
    return ev.size() + 1 < kLabelWidth ? ev + std::string(kLabelWidth - ev.size(), ' ') : ev + " ";
}

// A text of several lines: its later lines start under the first one's column.
std::string indented(const std::string& s, std::size_t column = kLabelWidth)
{
    std::string out;
    for (char ch : s) {
        if (ch == '\r')
            continue;
        out += ch;
        if (ch == '\n')
            out += std::string(column, ' ');
    }
    return out;
}

// A text of several lines on lines of its own, each indented; one line stays on the header's
// line, in quotes.
std::string block(const std::string& s)
{
    if (s.find('\n') == std::string::npos)
        return " \"" + s + "\"";
    return "\n" + std::string(kLabelWidth + 2, ' ') + indented(s, kLabelWidth + 2);
}

std::string id(const nlohmann::json& e)
{
    return "#" + text(e, "id");
}

// The fields of a web view operation: an address or a scheme as it stands, one value alone
// (the switch of "enabled", "back_key", ...), several as name=value.
std::string operationFields(const nlohmann::json& e)
{
    nlohmann::json rest = e;
    for (const char* key : {"ev", "op", "id"})
        rest.erase(key);
    auto shown = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    std::string out;
    if (rest.size() == 1)
        return " " + shown(rest.begin().value());
    for (auto& [k, v] : rest.items())
        out += " " + k + "=" + shown(v);
    return out;
}

} // namespace

std::string ignoredText(const nlohmann::json& e)
{
    return text(e, "scheme") + "://" + text(e, "path") + ": " + text(e, "why");
}

std::string prettyLine(const nlohmann::json& e)
{
    std::string ev = text(e, "ev");
    std::string head = label(ev);
    if (ev == "done") {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, " (frame %s, %.2f s)", text(e, "frame").c_str(), e.value("time", 0.0));
        std::string line = head + text(e, "do") + stamp;
        if (!e.contains("saved"))
            return line;
        return line + (e.value("saved", false) ? ": saved " + text(e, "path") : ": not saved");
    }
    if (ev == "scene")
        return head + text(e, "name");
    if (ev == "webview")
        return head + id(e) + " " + text(e, "op") + operationFields(e);
    if (ev == "page_finished")
        return head + id(e) + " " + text(e, "status") + " " + text(e, "url");
    if (ev == "page_error")
        return head + id(e) + " " + text(e, "code") + " " + text(e, "message");
    if (ev == "message")
        return head + id(e) + " " + text(e, "scheme") + "://" + text(e, "path") + " " + text(e, "args");
    if (ev == "message_dropped")
        return head + id(e) + " " + text(e, "reason") + " " + text(e, "url");
    if (ev == "ignored")
        return head + id(e) + " " + ignoredText(e);
    if (ev == "eval")
        return head + id(e) + " " + indented(text(e, "js"));
    if (ev == "eval_dropped")
        return head + id(e) + " " + text(e, "reason") + " " + indented(text(e, "js"));
    if (ev == "popup")
        return head + text(e, "type") + " [" + text(e, "button") + "]" + block(text(e, "text"));
    if (ev == "timeout") {
        const nlohmann::json& want = e.value("waiting_for", nlohmann::json::object());
        std::string line = head + "waiting for " + text(want, "ev") + " " + text(want, "match");
        return e.contains("popup") ? line + "; a popup is up:" + block(text(e, "popup")) : line;
    }
    if (ev == "error")
        return head + shorten((e.contains("do") ? text(e, "do") + ": " : "") + text(e, "message"));
    if (ev == "nonfatal")
        return head + indented(text(e, "message"));
    if (ev == "open_url")
        return head + text(e, "url");
    if (ev == "sdk") {
        nlohmann::json rest = e;
        rest.erase("ev");
        rest.erase("sdk");
        rest.erase("call");
        return head + text(e, "sdk") + "." + text(e, "call") + (rest.empty() ? "" : " " + rest.dump());
    }
    if (ev == "http")
        return head + text(e, "method") + " " + text(e, "url");
    if (ev == "http_done")
        return head + text(e, "status") + " " + text(e, "url") + (e.contains("error") ? " error: " + text(e, "error") : "");
    nlohmann::json rest = e;
    rest.erase("ev");
    if (rest.empty())
        return ev;
    return head + rest.dump();
}

void EventWriter::write(const ControlEvent& event)
{
    if (m_pretty)
        m_out << prettyLine(event.fields()) << '\n';
    else
        m_out << event.line() << '\n';
}

void EventWriter::write(const nlohmann::json& event)
{
    m_out << (m_pretty ? prettyLine(event) : event.dump()) << '\n';
}

void EventWriter::flush()
{
    m_out.flush();
}

} // namespace host
