// The desktop program end to end: the real window, the real web views and the pages' own
// script, driven through the control protocol as a page developer would.
#include "DesktopProcess.hpp"

#include "app/common/data/Codecs.hpp"
#include "gamehost/DemoStaticData.hpp"
#include "support/LaunchValue.hpp"
#include "support/WebProcesses.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <random>
#include <set>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNetworkError = "Please check your network connection.";
constexpr const char* kGuestLogin = "applogin://req_login?type=guest&restart=0";

class DesktopApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vantrel-desktop-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir / "data");
    }
    void TearDown() override
    {
        // The program has to end before its data directory is removed. The error_code form keeps a
        // failed removal from throwing out of the teardown.
        m_app.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    DesktopProcess& start(std::vector<std::string> extra = {}, std::vector<std::string> env = {},
                          bool captureStderr = false)
    {
        std::vector<std::string> args = {"--control", "--auto", "--data", (m_dir / "data").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_app = std::make_unique<DesktopProcess>(args, env, captureStderr);
        return *m_app;
    }

    // Waits for the finished page after each scene change, because the address sent next is meant
    // to come from a page that is loaded. Leaves the program on the game page.
    void reachGamePageAsGuest(DesktopProcess& app)
    {
        app.until("scene", {{"name", "IntroScene"}});
        app.until("page_finished", {{"status", 200}});
        app.page(kGuestLogin);
        app.until("scene", {{"name", "InGameScene"}});
        app.until("page_finished", {{"status", 200}});
    }

    // Waits real seconds until some script starts with prefix; how many did.
    int waitForScript(DesktopProcess& app, const std::string& prefix, double seconds = 20)
    {
        // Asks every 0.25 s, at most 80 times for the default 20 s. It stops at the first match,
        // so a duplicate that arrives later is not in the returned count.
        for (double waited = 0; waited < seconds && app.scriptsStartingWith(prefix) == 0; waited += 0.25)
            app.seconds(0.25);
        return app.scriptsStartingWith(prefix);
    }

    fs::path m_dir;
    std::unique_ptr<DesktopProcess> m_app;
};

TEST_F(DesktopApp, GuestReachesTheGamePageThenBuysOnceAndWatchesAnAdvert)
{
    DesktopProcess& app = start();
    reachGamePageAsGuest(app);

    app.page("vantrel://purchase?productid=coin_1&ticket=T-1001");
    // The prefix fixes the ticket and stops before the result, so this checks that the right
    // purchase was answered, not how it ended.
    EXPECT_EQ(waitForScript(app, "puchaseCallbackResult('T-1001', '"), 1);
    // Another second gives a second answer the time to show up before the total is checked.
    app.seconds(1);
    EXPECT_EQ(app.scriptsStartingWith("puchaseCallbackResult("), 1) << "one purchase, one answer";

    app.page("vantrel://ad_load_v2?id=9c2b4d6f8a0e1357&type=1");
    EXPECT_EQ(waitForScript(app, "adLoadCallback('9c2b4d6f8a0e1357', '0'"), 1);
    app.page("vantrel://ad_show_v2?id=9c2b4d6f8a0e1357&type=1");
    EXPECT_EQ(waitForScript(app, "adShowCallback('9c2b4d6f8a0e1357', '0', '"), 1);
    EXPECT_EQ(app.exit(), 0);
}

TEST_F(DesktopApp, PagesThatFailShowTheNetworkPopup)
{
    struct Case {
        const char* name;
        std::string liveUrl;
    };
    const Case cases[] = {
        {"a page the host does not have (404)", "${GAME_HOST}/nowhere"},
        // Port 9 (discard) is closed on a test machine: the connection is refused.
        {"a refused connection", "http://127.0.0.1:9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gamehost::DemoStaticDataSettings settings{c.liveUrl, c.liveUrl, std::nullopt};
        // The file is rewritten for each case before the program starts, so each run begins with
        // its own page address.
        fs::path staticJson = m_dir / "static.json";
        std::ofstream(staticJson) << gamehost::demoStaticData(settings).dump();
        DesktopProcess& app = start({"--static-json", staticJson.string()});
        app.until("popup", {{"text", kNetworkError}}, 40);
        EXPECT_EQ(app.exit(), 0);
        // Ends this run before the next case starts on the same data directory.
        m_app.reset();
    }
}

TEST_F(DesktopApp, EventsAreWrittenAsTheyHappenAndAnUntilAfterThemStillMatchesThem)
{
    gamehost::DemoStaticDataSettings settings{"${GAME_HOST}/nowhere", "${GAME_HOST}/nowhere", std::nullopt};
    fs::path staticJson = m_dir / "static.json";
    std::ofstream(staticJson) << gamehost::demoStaticData(settings).dump();
    DesktopProcess& app = start({"--static-json", staticJson.string()});
    app.run({{"do", "frames"}, {"n", 0}});
    // No line runs while the page fails: its popup is written all the same.
    ASSERT_TRUE(app.awaitEvent("popup", {{"text", kNetworkError}}));
    // It came after the last done: an "until" read only now matches it, at once.
    app.until("popup", {{"text", kNetworkError}}, 0);
    EXPECT_EQ(app.exit(), 0);
}

using testsupport::killWebProcesses;

// The purchase list of an unfinishedPurchasesCallback('<Base64 of JSON>') call, as JSON.
json unfinishedList(const std::string& js)
{
    const std::string head = "unfinishedPurchasesCallback('";
    if (js.rfind(head, 0) != 0 || js.size() < head.size() + 3)
        return nullptr;
    std::string text = vantrel::codecs::decodeBase64(js.substr(head.size(), js.size() - head.size() - 3));
    return text.empty() ? json::array() : json::parse(text, nullptr, false);
}

// The page comes back at once: the same address again, the view never hidden, and the purchase
// it had not finished offered again. How long it took is printed; bench/ holds the target.
TEST_F(DesktopApp, PageWhoseProcessIsKilledComesBackWithItsBridge)
{
    DesktopProcess& app = start();
    reachGamePageAsGuest(app);
    std::string gamePage;
    for (const json& e : app.events())
        if (e["ev"] == "page_finished")
            gamePage = e["url"].get<std::string>();
    // A ticket the game server never gave: the page cannot credit it and leaves it unfinished.
    app.page("vantrel://purchase?productid=coin_1&ticket=T-KILLED");
    ASSERT_EQ(waitForScript(app, "puchaseCallbackResult('T-KILLED', '"), 1);
    const std::size_t before = app.events().size();

    auto killedAt = std::chrono::steady_clock::now();
    ASSERT_GT(killWebProcesses(app.pid()), 0) << "no web process found";
    ASSERT_TRUE(app.awaitEvent("webview", {{"op", "process_ended"}}));
    double noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count();
    auto back = app.awaitEvent("page_finished", {{"status", 200}});
    ASSERT_TRUE(back);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count();
    std::printf("the game page was back %.3f s after its process was killed (the end was seen after %.3f s)\n",
                seconds, noticed);
    EXPECT_EQ((*back)["url"], gamePage);
    // The page asks for what it has not finished as it starts, and is given the purchase again.
    json offered;
    for (int calls = 0; offered.is_null() && calls < 50; ++calls) {
        auto call = app.awaitEvent("eval", json::object(), 20);
        ASSERT_TRUE(call) << "no unfinishedPurchasesCallback after the page came back";
        offered = unfinishedList((*call)["js"].get<std::string>());
    }
    ASSERT_TRUE(offered.is_array()) << offered.dump();
    ASSERT_EQ(offered.size(), 1u) << offered.dump();
    EXPECT_EQ(offered[0].value("ticket", ""), "T-KILLED");
    for (std::size_t i = before; i < app.events().size(); ++i) {
        const json& e = app.events()[i];
        bool hidden = e["ev"] == "webview" && (e["op"] == "destroy" || (e["op"] == "enabled" && e["enabled"] == false));
        EXPECT_FALSE(hidden || e["ev"] == "popup") << e.dump();
    }

    app.page("vantrel://ad_isloaded?id=9c2b4d6f8a0e1357&type=1");
    EXPECT_EQ(waitForScript(app, "adIsLoadedCallback("), 1);
    EXPECT_EQ(app.exit(), 0);
}

// A page whose process ends again soon after is not loaded again and again: the player gets
// the network popup, and the log says what came before it.
TEST_F(DesktopApp, PageWhoseProcessKeepsEndingShowsThePopupAndTheLogSaysWhy)
{
    DesktopProcess& app = start({}, {}, true);
    reachGamePageAsGuest(app);
    ASSERT_GT(killWebProcesses(app.pid()), 0);
    app.until("page_finished", {{"status", 200}});
    ASSERT_GT(killWebProcesses(app.pid()), 0);
    app.until("popup", {{"text", kNetworkError}});
    EXPECT_TRUE(app.awaitStderr("vantrel: popup \"" + std::string(kNetworkError) + "\" after the process of the page "
                                "http://127.0.0.1:"))
        << app.stderrText();
    EXPECT_NE(app.stderrText().find("/ ended: it crashed or was killed"), std::string::npos) << app.stderrText();
    EXPECT_EQ(app.exit(), 0);
}

// The share of pixels that differ from the first one: a blank image has none.
double varied(const fs::path& png)
{
    GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    // An unreadable file gives -1, which fails the caller's lower bound just as a blank image
    // does.
    if (!image)
        return -1;
    int w = gdk_pixbuf_get_width(image);
    int h = gdk_pixbuf_get_height(image);
    // Rows may be padded, so a row's start is found with the stride and not with width times
    // channels.
    int stride = gdk_pixbuf_get_rowstride(image);
    int channels = gdk_pixbuf_get_n_channels(image);
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    long differ = 0;
    // Three bytes are compared for each pixel, so an alpha channel plays no part. In a 100 x 100
    // image, 150 differing pixels give 0.015, just enough for the caller's 0.01.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differ += std::memcmp(pixels + y * stride + x * channels, pixels, 3) != 0;
    g_object_unref(image);
    return double(differ) / (double(w) * h);
}

TEST_F(DesktopApp, ScreenshotsOfTheSplashTheLoginPageAndTheGamePageAreNotBlank)
{
    fs::path shots = m_dir / "shots";
    DesktopProcess& app = start({"--screenshots", shots.string()});
    app.until("scene", {{"name", "IntroScene"}});
    app.until("page_finished", {{"status", 200}});
    // On the login page until its picture is there; the bound only ends a broken run.
    for (int i = 0; i < 240 && !fs::exists(shots / "login.png"); ++i)
        app.seconds(0.25);
    app.page(kGuestLogin);
    app.until("scene", {{"name", "InGameScene"}});
    app.until("page_finished", {{"status", 200}});
    for (int i = 0; i < 240 && !fs::exists(shots / "game.png"); ++i)
        app.seconds(0.25);
    for (const char* name : {"splash", "login", "game"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(shots / (std::string(name) + ".png")));
        EXPECT_GT(varied(shots / (std::string(name) + ".png")), 0.01);
    }
    EXPECT_EQ(app.exit(), 0);
}

TEST_F(DesktopApp, AddressesOpenWithTheDesktopsHandlerAsTheyAre)
{
    // The desktop's handler for https, as a user would have set it: it writes what it got.
    fs::path opened = m_dir / "opened.txt";
    fs::path marker = m_dir / "ran";
    fs::path handler = m_dir / "opener.sh";
    // The quoted "$1" and a printf without a newline store the argument byte for byte, so it can
    // be compared with the address directly.
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    fs::create_directories(m_dir / "share/applications");
    fs::create_directories(m_dir / "config");
    std::ofstream(m_dir / "share/applications/test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(m_dir / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=test-opener.desktop\n";

    // The two variables point only this process at the test's handler, leaving the desktop
    // settings of the user running the test as they are.
    DesktopProcess& app = start({}, {"XDG_DATA_HOME=" + (m_dir / "share").string(),
                                     "XDG_CONFIG_HOME=" + (m_dir / "config").string()});
    reachGamePageAsGuest(app);
    // Text a shell would run, if one were asked.
    const std::string url = "https://shop.example/deal?x=1;touch%20" + marker.string() + "&y=$(touch%20" + marker.string() + ")";
    std::string encoded;
    // Everything but letters and digits is percent-encoded, including the percent sign: "%20"
    // becomes "%2520", so decoding once gives back the original address. The unsigned type
    // matters, since isalnum is undefined for negative values.
    for (unsigned char c : url) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += std::isalnum(c) ? std::string(1, char(c)) : std::string(hex);
    }
    app.page("vantrel://openurl?url=" + encoded);
    app.until("open_url", {{"url", url}});
    for (int i = 0; i < 40 && !fs::exists(opened); ++i)
        app.seconds(0.25);
    std::ifstream got(opened);
    std::string text((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, url);
    EXPECT_FALSE(fs::exists(marker)) << "nothing of the address was run";
    EXPECT_EQ(app.exit(), 0);
}

// The store's ledger is there but cannot be read: nothing may replace it, so the program says
// so and ends, as the simulator does, rather than aborting.
TEST_F(DesktopApp, AnUnreadableDataFileEndsItWithStatusOne)
{
    fs::create_directories(m_dir / "data" / "store" / "store-ledger.json");
    DesktopProcess& app = start();
    EXPECT_EQ(app.endsByItself(), 1);
    EXPECT_TRUE(fs::is_directory(m_dir / "data" / "store" / "store-ledger.json")) << "left as it was";
}

// A tapped local push reaches a game page as the internal link "localpush" whether the push
// service reports it before or after the static data arrives, or only once a game page was
// asked for (then the next one gets it).
TEST_F(DesktopApp, ATappedLocalPushReachesAGamePageWheneverItIsReported)
{
    const std::string link = "com.orbenda.vantrel://vantrel?linktype=localpush&link=We miss you";
    const json opened = {{"do", "sdk"}, {"sdk", "push"}, {"event", "opened"}, {"title", "We miss you"}};
    auto launchOfNextGamePage = [](DesktopProcess& app) {
        app.until("scene", {{"name", "IntroScene"}});
        app.until("page_finished", {{"status", 200}});
        app.page(kGuestLogin);
        app.until("scene", {{"name", "InGameScene"}});
        std::string url;
        for (auto& e : app.until("page_finished", {{"status", 200}}))
            if (e["ev"] == "page_finished")
                url = e["url"];
        return testsupport::launchValueOf(url);
    };
    enum class When { AtOnce, AfterTheStaticData, AfterTheGamePage };
    for (When when : {When::AtOnce, When::AfterTheStaticData, When::AfterTheGamePage}) {
        SCOPED_TRACE(int(when));
        m_app.reset();
        fs::remove_all(m_dir / "data");
        fs::create_directories(m_dir / "data");
        DesktopProcess& app = start();
        if (when == When::AtOnce) {
            // Before or after the download, whichever this machine makes first.
            app.run(opened);
        } else if (when == When::AfterTheStaticData) {
            for (std::optional<json> done; !done || !(*done)["url"].get<std::string>().ends_with("/static.json");)
                ASSERT_TRUE(done = app.awaitEvent("http_done"));
            app.run(opened);
        } else {
            EXPECT_EQ(launchOfNextGamePage(app), "");
            app.run(opened);
            app.page("vantrel://logout");
        }
        EXPECT_EQ(launchOfNextGamePage(app), link);
        EXPECT_EQ(app.exit(), 0);
    }
}

TEST_F(DesktopApp, SecondStartHandsItsLinkToTheRunningApp)
{
    DesktopProcess& app = start();
    app.until("scene", {{"name", "IntroScene"}});
    const std::string link = "vantrel://open?countrycode=NZ";
    // Uses the same data directory as the running program but has no control channel, so only its
    // exit status is observed.
    DesktopProcess second({"--data", (m_dir / "data").string(), link});
    int status = -1;
    for (int i = 0; i < 200 && status < 0; ++i) {
        int s = 0;
        // WNOHANG returns at once while the second process still runs, so the loop can keep
        // driving the first, which has to take the link. That goes on for about 20 s; status stays
        // -1 if the process never ends and becomes 128 if it did not exit normally.
        if (waitpid(second.pid(), &s, WNOHANG) == second.pid())
            status = WIFEXITED(s) ? WEXITSTATUS(s) : 128;
        else
            app.seconds(0.1);
    }
    EXPECT_EQ(status, 0) << "the second start ends once it has handed the link over";
    app.seconds(0.5);
    // The country is looked for anywhere in the state's text, so the check does not depend on the
    // field that holds it.
    auto out = app.run({{"do", "state"}});
    bool found = false;
    for (auto& e : out)
        if (e["ev"] == "state")
            found = e.dump().find("NZ") != std::string::npos;
    EXPECT_TRUE(found) << "the running app took the link's country";
    EXPECT_EQ(app.exit(), 0);
}

} // namespace
} // namespace desktoptest
