// The demo pages as a team serves them: the folder `make pages` writes, on a plain static
// server with no game server behind it, the app pointed at it with --game-host. The pages'
// scripts run under node against that server; what they send goes into the app.
#include "SimFixture.hpp"

#include "gamehost/PageFolder.hpp"
#include "support/PageRun.hpp"
#include "support/TempDir.hpp"

#include <httplib.h>

#include <regex>
#include <thread>

namespace simtest {
namespace {

// Files of a folder as they are, by path, and nothing else.
class StaticServer {
public:
    explicit StaticServer(const std::filesystem::path& folder)
        : m_folder(folder)
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("static server cannot bind");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~StaticServer()
    {
        m_server.stop();
        m_thread.join();
    }
    // Mounted once the folder is written, since its static data names this server's address.
    void serve() { m_server.set_mount_point("/", m_folder.string()); }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    std::filesystem::path m_folder;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

struct StaticPages : SimFixture {
    testsupport::TempDir pages;
    testsupport::TempDir work;
    testsupport::TempDir data;

    // Runs the page the app has just loaded, with the actions, and hands the app every command
    // the page sent; gives them.
    json playPage(const std::string& address, const json& actions)
    {
        json result = testsupport::runPage(address, actions, work.path(), {.network = true});
        for (const json& url : result["navigations"])
            page(url.get<std::string>());
        return result["navigations"];
    }
};

TEST_F(StaticPages, DemoPagesFromAPlainStaticServerReachTheGamePageAndARelaunchSignsInSilently)
{
    StaticServer server(pages.path());
    gamehost::writePageFolder(pages.path(), {server.address(), server.address(), std::nullopt});
    server.serve();
    sim::Options o;
    o.gameHost = server.address();
    o.dataDir = data.path();
    boot(o);

    // The login page: the terms accepted, then a guest.
    until("scene", {{"name", "IntroScene"}});
    std::string login = only(until("page_finished", {{"status", 200}}), "page_finished").back()["url"];
    ASSERT_EQ(login.rfind(server.address() + "/AppLogin.html?", 0), 0u) << login;
    json sent = playPage(login, {{{"set", "policy"}, {"prop", "checked"}, {"to", true}}, {{"change", "policy"}}, {{"click", "guest"}}});
    EXPECT_EQ(sent, json::array({"applogin://policy_confirm", "applogin://req_login?type=guest&restart=0"}));

    // The game page, with no game server: it still tells the app who signed in and asks for
    // the store, which answers.
    until("scene", {{"name", "InGameScene"}});
    std::string game = only(until("page_finished", {{"status", 200}}), "page_finished").back()["url"];
    std::smatch uid;
    ASSERT_TRUE(std::regex_search(game, uid, std::regex("&uid=([^&]+)&"))) << game;
    std::size_t before = events().size();
    sent = playPage(game, json::array());
    EXPECT_EQ(sent, json::array({"vantrel://user_info?id=" + uid[1].str(), "vantrel://purchase_req_ready"}));
    seconds(1);
    bool ready = false;
    for (std::size_t i = before; i < events().size(); ++i)
        ready = ready || (events()[i]["ev"] == "eval" && events()[i]["js"].get<std::string>().find("purchaseAppReady(") == 0);
    EXPECT_TRUE(ready);
    EXPECT_EQ(report("prefs")["entries"].value("UID", ""), uid[1].str());

    // The next launch on the same data goes to the game page without the login page.
    m_sim.reset();
    m_events.clear();
    boot(o);
    until("scene", {{"name", "InGameScene"}});
    std::string again = only(until("page_finished", {{"status", 200}}), "page_finished").back()["url"];
    EXPECT_NE(again.find("&uid=" + uid[1].str() + "&"), std::string::npos) << again;
    for (const json& e : only(events(), "scene"))
        EXPECT_NE(e["name"], "IntroScene") << "no login page on the way";
}

} // namespace
} // namespace simtest
