/*
 * Turns one JSON event into a short readable text. The "ev" field picks a layout, text() reads the
 * fields without failing on a missing one, and shorten() bounds addresses, scripts and dumps. An
 * event with no layout of its own falls through to its padded name and its remaining fields as
 * JSON.
 */
#include "hosts/sim/PrettyPrinter.hpp"

#include <cstdio>

namespace sim {

namespace {

std::string text(const nlohmann::json& event, const char* key)
{
    if (!event.contains(key))
        return "";
    const auto& v = event[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The limit counts bytes and the ellipsis comes on top of it. If a two-byte character sits at
// bytes 159 and 160, max steps back from 160 to 159 and the whole character is dropped.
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

} // namespace

std::string prettyLine(const nlohmann::json& e)
{
    std::string ev = text(e, "ev");
    if (ev == "done") {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "-- %s done at frame %s (%.2f s)", text(e, "do").c_str(),
                      text(e, "frame").c_str(), e.value("time", 0.0));
        return stamp;
    }
    if (ev == "scene")
        return "scene      " + text(e, "name");
    if (ev == "webview")
        return "webview    #" + text(e, "id") + " " + text(e, "op")
            + (e.contains("url") ? " " + shorten(text(e, "url")) : "")
            + (e.contains("scheme") ? " " + text(e, "scheme") : "");
    if (ev == "page_finished")
        return "page       #" + text(e, "id") + " " + text(e, "status") + " " + shorten(text(e, "url"));
    if (ev == "message")
        return "message    " + text(e, "scheme") + "://" + text(e, "path") + " " + text(e, "args");
    if (ev == "eval")
        return "script     " + shorten(text(e, "js"));
    if (ev == "popup")
        return "popup      \"" + text(e, "text") + "\" [" + text(e, "button") + "]";
    if (ev == "sdk") {
        nlohmann::json rest = e;
        rest.erase("ev");
        rest.erase("sdk");
        rest.erase("call");
        return "sdk        " + text(e, "sdk") + "." + text(e, "call") + (rest.empty() ? "" : " " + shorten(rest.dump()));
    }
    if (ev == "http" || ev == "http_done")
        return (ev == "http" ? "http       " + text(e, "method") + " " : "http done  " + text(e, "status") + " ")
            + shorten(text(e, "url"));
    nlohmann::json rest = e;
    rest.erase("ev");
    // Pads the name to 10 columns, plus one space below, to line up with the 11-column labels
    // above: "exit" gets 6 spaces and then 1.
    std::string pad = ev.size() < 10 ? std::string(10 - ev.size(), ' ') : "";
    return ev + pad + " " + shorten(rest.dump());
}

} // namespace sim
