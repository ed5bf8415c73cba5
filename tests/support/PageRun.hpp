#pragma once

#include "support/CommandOutput.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace testsupport {

struct PageRunOptions {
    std::optional<double> random; // what Math.random() answers
    // A fetch that no action answers goes to the server on 127.0.0.1 the address names.
    bool network = false;
};

// Fetches the page at address ("http://127.0.0.1:<port>[path][?query]") and every script it
// loads from that server, and runs the actions on it under node with
// tests/gamehost/PageHarness.js, which says what they are. Files go to workDir. Needs
// VANTREL_NODE and VANTREL_SOURCE_DIR.
inline nlohmann::json runPage(const std::string& address, const nlohmann::json& actions, const std::filesystem::path& workDir,
                              const PageRunOptions& options = {})
{
    namespace fs = std::filesystem;
    std::smatch parts;
    static const std::regex local(R"(http://127\.0\.0\.1:([0-9]+)([/?].*)?)");
    if (!std::regex_match(address, parts, local)) {
        ADD_FAILURE() << "not a page of this machine: " << address;
        return nlohmann::json::object();
    }
    httplib::Client client("127.0.0.1", std::stoi(parts[1].str()));
    client.set_url_encode(false);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    // The game page's address is the site itself with the query, no "/" before it.
    const std::string target = parts[2].str().starts_with('/') ? parts[2].str() : "/" + parts[2].str();
    auto res = client.Get(target);
    if (!res || res->status != 200) {
        ADD_FAILURE() << "no page at " << address;
        return nlohmann::json::object();
    }
    fs::create_directories(workDir);
    std::ofstream(workDir / "page.html", std::ios::binary) << res->body;
    std::ofstream(workDir / "actions.json", std::ios::binary) << actions.dump();
    nlohmann::json scripts = nlohmann::json::object();
    static const std::regex source("<script src=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(res->body.begin(), res->body.end(), source); it != std::sregex_iterator(); ++it) {
        std::string src = (*it)[1].str();
        auto script = client.Get(src);
        if (!script || script->status != 200) {
            ADD_FAILURE() << "no script at " << src;
            return nlohmann::json::object();
        }
        fs::path file = workDir / ("script" + std::to_string(scripts.size()) + ".js");
        std::ofstream(file, std::ios::binary) << script->body;
        scripts[src] = file.string();
    }
    std::ofstream(workDir / "scripts.json", std::ios::binary) << scripts.dump();

    const fs::path harness = fs::path(VANTREL_SOURCE_DIR) / "tests" / "gamehost" / "PageHarness.js";
    // Paths of our own making; the address is single-quoted and carries no quote.
    std::string command = (options.random ? "PAGE_RANDOM=" + std::to_string(*options.random) + " " : std::string())
        + (options.network ? "PAGE_NETWORK=1 " : "") + VANTREL_NODE + " '" + harness.string() + "' '"
        + (workDir / "page.html").string() + "' '" + address + "' '" + (workDir / "actions.json").string() + "' '"
        + (workDir / "scripts.json").string() + "'";
    std::string output = commandOutput(command);
    nlohmann::json result = nlohmann::json::parse(output, nullptr, false);
    if (!result.is_object() || result.contains("error"))
        ADD_FAILURE() << "page script failed: " << output;
    return result;
}

} // namespace testsupport
