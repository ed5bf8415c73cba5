#include "gamehost/PageText.hpp"
#include "gamehost/Pages.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace gamehost {

PageChoices pageChoices(const std::string& staticJsonText)
{
    PageChoices choices;
    nlohmann::json document = nlohmann::json::parse(staticJsonText, nullptr, false);
    if (!document.is_object())
        return choices;
    auto rows = [&](const char* member) {
        const nlohmann::json* data = nullptr;
        if (auto section = document.find(member); section != document.end() && section->is_object())
            if (auto found = section->find("data"); found != section->end() && found->is_array())
                data = &*found;
        return data;
    };
    auto text = [](const nlohmann::json& row, const char* field) {
        if (!row.is_object())
            return std::string();
        auto value = row.find(field);
        return value != row.end() && value->is_string() ? value->get<std::string>() : std::string();
    };

    if (const nlohmann::json* products = rows("payment_market")) {
        for (const nlohmann::json& row : *products)
            if (text(row, "live") == "ON" && !text(row, "id").empty())
                choices.products.push_back(text(row, "id"));
    }
    if (const nlohmann::json* ads = rows("ads")) {
        for (const nlohmann::json& row : *ads) {
            std::string id = text(row, "id");
            int number = 0;
            auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
            bool kept = error == std::errc() && end == id.data() + id.size() && number > 100;
            std::string unit = text(row, "placement_id_aos");
            if (!kept || text(row, "enabled") != "1" || unit.empty())
                continue;
            choices.units.push_back({unit, text(row, "name_key"), text(row, "type") == "1" ? "1" : "2"});
        }
    }
    return choices;
}

namespace pageparts {

std::string siteName(Site site)
{
    return site == Site::Review ? "review" : "live";
}

std::string head(std::string_view title)
{
    return R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)HTML" + htmlEscape(title) + R"HTML(</title>
<style>
body { font-family: sans-serif; margin: 0; padding: 12px; background: #14121f; color: #eee; }
h1 { font-size: 20px; margin: 0 0 4px; }
h2 { font-size: 15px; margin: 16px 0 6px; color: #f5c542; }
section { border-top: 1px solid #333; }
button { margin: 3px 4px 3px 0; padding: 8px 12px; font-size: 14px; }
input, select { margin: 3px 4px 3px 0; padding: 6px; font-size: 14px; }
table { border-collapse: collapse; font-size: 12px; }
td, th { border: 1px solid #444; padding: 2px 6px; text-align: left; word-break: break-all; }
#log { font-family: monospace; font-size: 12px; padding-left: 18px; }
.error { color: #ff6b6b; }
.site { color: #9ad; }
</style>
</head>
)HTML";
}

std::string queryTable(std::string_view rawQuery, const std::vector<std::string_view>& base64Keys)
{
    std::string html = "<table id=\"query\">\n<tr><th>key</th><th>value</th><th>decoded</th></tr>\n";
    for (const auto& [key, value] : splitRawQuery(rawQuery)) {
        std::string decoded;
        if (std::find(base64Keys.begin(), base64Keys.end(), key) != base64Keys.end() && !value.empty()) {
            std::optional<std::string> text = base64Decode(value);
            decoded = text ? *text : "(not Base64)";
        }
        html += "<tr><td>" + htmlEscape(key) + "</td><td>" + htmlEscape(value) + "</td><td>" + htmlEscape(decoded)
            + "</td></tr>\n";
    }
    html += "</table>\n";
    return html;
}

std::string bridgeScript()
{
    return R"JS(<script src="/vantrel-bridge.js"></script>
<script>
'use strict';
var after = {};
function byId(id) { return document.getElementById(id); }
Vantrel.configure({ onSend: function (address, route) { logLine('sent ' + address + (route === 'fast' ? ' (handler)' : '')); } });
function fromBase64(text) {
  if (!text) return '';
  try {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder('utf-8').decode(bytes);
  } catch (e) {
    return '(not Base64)';
  }
}
function logLine(text) {
  var item = document.createElement('li');
  item.textContent = new Date().toISOString().substring(11, 23) + '  ' + text;
  var log = byId('log');
  log.insertBefore(item, log.firstChild);
  if (window.console) console.log(text);
}
function pageCall(name, args, base64) {
  var shown = Array.prototype.map.call(args, function (a) {
    return typeof a === 'string' ? "'" + a + "'" : String(a);
  }).join(', ');
  var line = 'called ' + name + '(' + shown + ')';
  base64.forEach(function (index) {
    if (index < args.length && args[index] !== '') line += '  [' + index + '] ' + fromBase64(args[index]);
  });
  logLine(line);
  if (after[name]) after[name].apply(null, args);
}
</script>
)JS";
}

std::string pageFunctions(const std::vector<PageFunction>& functions)
{
    std::string script = "<script>\n";
    for (const PageFunction& function : functions) {
        std::string name(function.name);
        std::string indexes;
        for (int index : function.base64Args)
            indexes += (indexes.empty() ? "" : ", ") + std::to_string(index);
        script += "function " + name + "() { pageCall('" + name + "', arguments, [" + indexes + "]); }\n";
    }
    script += "</script>\n";
    return script;
}

std::string pageTail(std::string_view rawQuery, const std::vector<std::string_view>& base64Keys,
                     const std::vector<PageFunction>& functions)
{
    std::string html = "<section>\n<h2>Query</h2>\n";
    html += queryTable(rawQuery, base64Keys);
    html += "</section>\n<section>\n<h2>Log</h2>\n<ol id=\"log\"></ol>\n</section>\n";
    html += bridgeScript();
    html += pageFunctions(functions);
    return html;
}

} // namespace pageparts
} // namespace gamehost
