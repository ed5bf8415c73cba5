// What the window shows of a start, and in which order: the scenes, the app's web views and
// their pages. What the desktop starts ahead for its first web view is none of these.
#include "DesktopProcess.hpp"

#include <gtest/gtest.h>

#include <random>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

// The scenes and the app's views as a list of short lines: "scene X", "create 1",
// "load 1 /path", "finished 1 200", "show 1", "destroy 1", "error 1 code", "ended 1".
std::vector<std::string> startSteps(const std::vector<json>& events)
{
    std::vector<std::string> steps;
    auto path = [](const json& e) {
        std::string url = e.value("url", "");
        auto scheme = url.find("://");
        auto slash = scheme == std::string::npos ? std::string::npos : url.find_first_of("/?", scheme + 3);
        std::string rest = slash == std::string::npos ? "/" : url.substr(slash);
        return rest.substr(0, rest.find('?')).empty() ? std::string("/") : rest.substr(0, rest.find('?'));
    };
    for (const json& e : events) {
        std::string ev = e.value("ev", "");
        std::string id = e.contains("id") ? e["id"].dump() : "";
        if (ev == "scene") {
            steps.push_back("scene " + e.value("name", ""));
        } else if (ev == "webview") {
            std::string op = e.value("op", "");
            if (op == "create" || op == "show" || op == "destroy")
                steps.push_back(op + " " + id);
            else if (op == "load")
                steps.push_back("load " + id + " " + path(e));
            else if (op == "process_ended")
                steps.push_back("ended " + id);
        } else if (ev == "page_finished") {
            steps.push_back("finished " + id + " " + e["status"].dump());
        } else if (ev == "page_error") {
            steps.push_back("error " + id + " " + e["code"].dump());
        }
    }
    return steps;
}

class StartOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vantrel-start-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir / "data");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::vector<std::string> args() const { return {"--control", "--auto", "--data", (m_dir / "data").string()}; }

    fs::path m_dir;
};

TEST_F(StartOrder, FirstStartAndReturningStartShowTheirScenesAndPagesInTheirOrder)
{
    {
        DesktopProcess app(args());
        app.until("scene", {{"name", "IntroScene"}});
        app.until("page_finished", {{"status", 200}});
        app.page("applogin://policy_confirm");
        app.page("applogin://req_login?type=guest&restart=0");
        app.until("scene", {{"name", "InGameScene"}});
        app.until("page_finished", {{"status", 200}});
        app.seconds(1); // the game page says who plays: the next start signs the guest in
        ASSERT_EQ(app.exit(), 0);
        EXPECT_EQ(startSteps(app.events()),
                  (std::vector<std::string>{"scene SplashScene", "scene IntroScene", "create 1",
                                            "load 1 /AppLogin.html", "finished 1 200", "show 1", "destroy 1",
                                            "scene InGameScene", "create 2", "load 2 /", "finished 2 200",
                                            "show 2"}))
            << app.recentEvents(60);
    }
    DesktopProcess again(args());
    again.until("scene", {{"name", "InGameScene"}});
    again.until("page_finished", {{"status", 200}});
    again.seconds(1);
    ASSERT_EQ(again.exit(), 0);
    EXPECT_EQ(startSteps(again.events()),
              (std::vector<std::string>{"scene SplashScene", "scene InGameScene", "create 1", "load 1 /",
                                        "finished 1 200", "show 1"}))
        << again.recentEvents(60);
}

} // namespace
} // namespace desktoptest
