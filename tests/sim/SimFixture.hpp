#pragma once

#include "app/common/remote/Util.hpp"
#include "hosts/sim/Simulator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

using nlohmann::json;

// The simulator in-process, its events collected.
class SimFixture : public ::testing::Test {
protected:
    void boot(sim::Options options = {})
    {
        m_sim = std::make_unique<sim::Simulator>(std::move(options), [this](const json& e) {
            if (onEvent)
                onEvent(e);
            (void)e.dump(); // as the program writes it: an event that cannot be written fails here
            m_events.push_back(e);
        });
    }
    void TearDown() override { m_sim.reset(); }

    // Runs one command and gives the events it wrote.
    std::vector<json> run(const json& command)
    {
        std::size_t from = m_events.size();
        m_sim->handle(command);
        return {m_events.begin() + std::ptrdiff_t(from), m_events.end()};
    }
    std::vector<json> until(const std::string& ev, const json& match = json::object(), double timeout = 15)
    {
        auto out = run({{"do", "until"}, {"ev", ev}, {"match", match}, {"timeout", timeout}});
        for (auto& e : out)
            if (e["ev"] == "timeout")
                ADD_FAILURE() << "timed out waiting for " << ev << " " << match.dump();
        return out;
    }
    std::vector<json> page(const std::string& url) { return run({{"do", "page"}, {"url", url}}); }
    std::vector<json> seconds(double s) { return run({{"do", "seconds"}, {"s", s}}); }

    // Logs in as a guest from the login page and waits for the game page.
    void reachGamePageAsGuest()
    {
        until("scene", {{"name", "IntroScene"}});
        until("page_finished", {{"status", 200}});
        page("applogin://req_login?type=guest&restart=0");
        until("scene", {{"name", "InGameScene"}});
        until("page_finished", {{"status", 200}});
    }

    static std::vector<json> only(const std::vector<json>& events, const std::string& ev)
    {
        std::vector<json> out;
        for (auto& e : events)
            if (e["ev"] == ev)
                out.push_back(e);
        return out;
    }
    static std::vector<std::string> scripts(const std::vector<json>& events)
    {
        std::vector<std::string> out;
        for (auto& e : only(events, "eval"))
            out.push_back(e["js"].get<std::string>());
        return out;
    }
    const std::vector<json>& events() const { return m_events; }
    json lastOf(const std::string& ev) const
    {
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
            if ((*it)["ev"] == ev)
                return *it;
        return nullptr;
    }
    json report(const std::string& what) { return only(run({{"do", what}}), what).at(0); }
    // The page asks for its unfinished purchases: the list the app answered with, as text ("" for none).
    std::string pendingList()
    {
        page("vantrel://purchase_pending");
        run({{"do", "frames"}, {"n", 2}});
        const std::string prefix = "unfinishedPurchasesCallback('";
        std::string last;
        for (auto& js : scripts(events()))
            if (js.rfind(prefix, 0) == 0)
                last = js;
        EXPECT_FALSE(last.empty()) << "no pending list came";
        return last.empty() ? "" : vantrel::Util::Base64Decoding(last.substr(prefix.size(), last.size() - prefix.size() - 3));
    }

    // Sees every event first, as the program's writer would; it may throw as a writer can.
    std::function<void(const json&)> onEvent;
    std::unique_ptr<sim::Simulator> m_sim;
    std::vector<json> m_events;
};

} // namespace simtest
