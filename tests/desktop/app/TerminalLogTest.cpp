// What the program says on standard error as a game team runs it: the page's console and its
// uncaught errors, and a load that failed, by its address.
#include "DesktopProcess.hpp"

#include "gamehost/DemoStaticData.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

// Its console line tries to start a line of its own.
constexpr const char* kNoisyPage = R"(<!doctype html><html><body><script>
console.log("hello from the page\nvantrel: forged line");
throw new Error("boom in the page");
</script></body></html>)";

class TerminalLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vantrel-log-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir / "data");
    }
    void TearDown() override
    {
        m_app.reset();
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string serve()
    {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/static.json")
                response.set_content(m_staticData, "application/json");
            else if (request.path == "/missing.html")
                response.status = 404;
            else
                response.set_content(kNoisyPage, "text/html");
        });
        int port = m_server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: a connection waits until the thread accepts it.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return "http://127.0.0.1:" + std::to_string(port);
    }

    DesktopProcess& start(const std::string& liveUrl, std::vector<std::string> extra = {})
    {
        gamehost::DemoStaticDataSettings settings{liveUrl, liveUrl, std::nullopt};
        fs::path staticJson = m_dir / "static.json";
        m_staticData = gamehost::demoStaticData(settings).dump();
        std::ofstream(staticJson) << m_staticData;
        std::vector<std::string> args = {"--control", "--auto", "--data", (m_dir / "data").string(), "--static-json",
                                         staticJson.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_app = std::make_unique<DesktopProcess>(args, std::vector<std::string>{}, true);
        return *m_app;
    }

    fs::path m_dir;
    std::string m_staticData; // set before the program starts
    httplib::Server m_server;
    std::thread m_thread;
    std::unique_ptr<DesktopProcess> m_app;
};

TEST_F(TerminalLog, ThePagesConsoleAndItsUncaughtErrorReachStandardErrorAsThePages)
{
    std::string site = serve();
    DesktopProcess& app = start(site);
    app.until("page_finished", json::object(), 40);
    ASSERT_TRUE(app.awaitStderr("boom in the page")) << app.stderrText();
    ASSERT_TRUE(app.awaitStderr("hello from the page")) << app.stderrText();
    EXPECT_EQ(app.exit(), 0);
    const std::string& text = app.stderrText();
    EXPECT_NE(text.find("vantrel: loading " + site + "/AppLogin.html\n"), std::string::npos) << text;
    EXPECT_NE(text.find("vantrel: page console log: hello from the page\\nvantrel: forged line (" + site
                        + "/AppLogin.html:2)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("vantrel: page console error: Error: boom in the page (" + site + "/AppLogin.html:3)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nvantrel: forged"), std::string::npos) << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << "no query of an address is logged:\n" << text;
}

TEST_F(TerminalLog, AFailedLoadNamesItsAddressAndWhy)
{
    std::string site = serve();
    struct Case {
        const char* name;
        std::string liveUrl;
        std::string line;
    };
    const Case cases[] = {
        {"an error status", site + "/missing.html#", "vantrel: the load of " + site + "/missing.html"},
        {"a port the web view refuses", "http://127.0.0.1:9", "vantrel: the load of http://127.0.0.1:9/AppLogin.html failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopProcess& app = start(c.liveUrl);
        app.until("popup", json::object(), 40);
        EXPECT_TRUE(app.awaitStderr(c.line)) << app.stderrText();
        EXPECT_TRUE(app.awaitStderr("vantrel: popup \"")) << app.stderrText();
        EXPECT_EQ(app.exit(), 0);
        m_app.reset();
    }
}

// GTK and GLib say "WARNING **" or "CRITICAL **" of a misuse, which a player must not see.
bool glibComplained(const std::string& text)
{
    return text.find("WARNING **") != std::string::npos || text.find("CRITICAL **") != std::string::npos;
}

TEST_F(TerminalLog, NeitherTheNetworkPopupsEndNorASecondStartMakeGlibComplain)
{
    // No static data: the popup's CONFIRM ends the app.
    DesktopProcess app({"--control", "--auto", "--data", (m_dir / "data").string(), "--game-host", "http://127.0.0.1:9"},
                       {}, true);
    app.until("popup", json::object(), 40);
    std::vector<json> pressed = app.run({{"do", "popup"}, {"button", "ok"}});
    EXPECT_TRUE(std::any_of(pressed.begin(), pressed.end(), [](const json& e) { return e["ev"] == "quit"; }));
    EXPECT_EQ(app.exit(), 0);
    EXPECT_FALSE(glibComplained(app.stderrText())) << app.stderrText();

    std::string site = serve();
    DesktopProcess& first = start(site);
    first.until("scene", {{"name", "IntroScene"}});
    DesktopProcess second({"--data", (m_dir / "data").string(), "vantrel://open?countrycode=NZ"}, {}, true);
    EXPECT_EQ(second.endsByItself(), 0);
    EXPECT_FALSE(glibComplained(second.stderrText())) << second.stderrText();
    EXPECT_EQ(first.exit(), 0);
    EXPECT_FALSE(glibComplained(first.stderrText())) << first.stderrText();
}

TEST_F(TerminalLog, QuietSaysNothing)
{
    std::string site = serve();
    DesktopProcess& app = start(site, {"--quiet"});
    app.until("page_finished", json::object(), 40);
    EXPECT_EQ(app.exit(), 0);
    EXPECT_EQ(app.stderrText(), "");
}

} // namespace
} // namespace desktoptest
