/*
 * Follows the app's launch in the in-process simulator, from the splash to the login page, the
 * game page or an error popup. The tests judge it by the collected events, by page addresses and
 * by reported preferences and state. Events pile up in m_events over restarts and new simulators,
 * so a test that looks at a second launch clears them first. Where a test needs another simulator,
 * it ends the one in m_sim before booting again.
 */
#include "SimFixture.hpp"
#include "support/LaunchValue.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace simtest {
namespace {

struct Launch : SimFixture {
    // Signs in with Facebook on the login page (the sandbox acting on its own) and waits for
    // the game page; gives the Facebook id stored.
    std::string facebookLoginFromTheLoginPage()
    {
        // The login page must have finished loading before it can send the login message, so both
        // waits come first.
        until("scene", {{"name", "IntroScene"}});
        until("page_finished", {{"status", 200}});
        page("applogin://req_login?type=facebook&restart=0");
        until("scene", {{"name", "InGameScene"}});
        // A missing entry gives an empty text, which a caller can check for.
        return report("prefs")["entries"].value("FBID", "");
    }

    // After a restart: the game page is reached without the login page, through a refresh of
    // the kept Facebook login, and its address carries that login.
    void expectSilentFacebookLogin(const std::string& fbid)
    {
        // The caller clears m_events before the restart. The loops below read the whole list, and
        // the first launch's IntroScene left in it would fail them.
        auto out = until("page_finished", {{"status", 200}});
        EXPECT_EQ(lastOf("scene")["name"], "InGameScene");
        bool refreshed = false;
        for (auto& e : only(events(), "sdk"))
            refreshed = refreshed || (e["sdk"] == "facebook" && e["call"] == "refreshCurrentAccessToken");
        EXPECT_TRUE(refreshed);
        for (auto& e : only(events(), "scene"))
            EXPECT_NE(e["name"], "IntroScene") << "no login page on the way";
        std::string url = only(out, "page_finished").back()["url"];
        // The "&" on both sides makes the whole value match: an id of 12 is not found in
        // "&uid=123&".
        EXPECT_NE(url.find("&uid=" + fbid + "&"), std::string::npos) << url;
        EXPECT_NE(url.find("&account_site=fb_asid&"), std::string::npos) << url;
    }
};

// Boils the SDK events down to "sdk:name" texts in the order they were sent, such as
// "firebase:app_launch". Other SDK calls are left out, so tests can compare the complete list.
std::vector<std::string> launchEvents(const std::vector<json>& events)
{
    std::vector<std::string> out;
    for (auto& e : events) {
        if (e["ev"] != "sdk")
            continue;
        if (e["call"] == "sendEvent" || e["call"] == "logEvent")
            out.push_back(e["sdk"].get<std::string>() + ":" + e["name"].get<std::string>());
    }
    return out;
}

TEST_F(Launch, FirstLaunchSendsFirstLaunchThenLaunchEventsAndTheNextOnlyLaunch)
{
    boot();
    until("scene", {{"name", "IntroScene"}});
    EXPECT_EQ(launchEvents(events()),
              (std::vector<std::string>{"appsflyer:app_first_launch", "firebase:app_first_launch",
                                        "appsflyer:app_launch", "firebase:app_launch"}));
    EXPECT_EQ(report("prefs")["entries"]["app_first_launch"], 1);

    // Without this the second list would still hold the first launch's four entries, six in all.
    m_events.clear();
    run({{"do", "restart"}});
    until("scene", {{"name", "IntroScene"}});
    EXPECT_EQ(launchEvents(events()), (std::vector<std::string>{"appsflyer:app_launch", "firebase:app_launch"}));
}

TEST_F(Launch, HandOverComesNoEarlierThanFourPointSevenSeconds)
{
    boot();
    // The hand-over sends "app_launch"; the static data arrived within the first frames, and
    // the fixed waits still hold the splash.
    auto out = until("sdk", {{"sdk", "firebase"}, {"call", "logEvent"}, {"name", "app_launch"}});
    // Each command's events end with "done", whose frame number tells when the wait was over.
    json done = out.back();
    ASSERT_EQ(done["ev"], "done");
    // At 60 frames a second the waits are 30 + 180 + 72 = 282 frames. The upper bound leaves four
    // more for the condition waits.
    EXPECT_GE(done["frame"].get<int>(), 282) << "0.5 + 3 + 1.2 seconds of 1/60 s frames";
    EXPECT_LE(done["frame"].get<int>(), 286) << "plus a frame for each condition wait";
}

TEST_F(Launch, LoginPageAddressCarriesTheDeviceFacts)
{
    sim::Options o;
    // Two different countries show which one lands in which parameter: countryCode follows the
    // USIM's "KR", not the native "JP".
    o.device.countryUsim = "KR";
    o.device.countryNative = "JP";
    boot(o);
    until("scene", {{"name", "IntroScene"}});
    auto loads = only(until("page_finished", {{"status", 200}}), "page_finished");
    ASSERT_FALSE(loads.empty());
    std::string expected = m_sim->gameHostUrl()
        + "/AppLogin.html?store=a&ios13=0&ios17=1&existUser=0&countryCode=KR&lineReLogin=0&language="
          "&countryCodeLine=&countryCodeUsim=KR&countryCodeNative=JP&countryCodeMax=";
    // CountryCode_Max is what the advert SDK's configuration said by then.
    std::string url = loads.back()["url"];
    // Just the beginning is compared, so the value after "countryCodeMax=" stays open.
    EXPECT_EQ(url.substr(0, expected.size()), expected);
}

TEST_F(Launch, ReviewVersionAtOrBelowTheAppsPicksTheReviewSite)
{
    struct Case {
        const char* review;
        bool reviewSite;
    };
    for (Case c : {Case{"1.1.2.165", true}, Case{"1.1.3.0", false}}) {
        SCOPED_TRACE(c.review);
        m_events.clear();
        // The process id in the name keeps test processes that run side by side out of each
        // other's folder.
        auto dir = std::filesystem::temp_directory_path() / ("vantrel-review-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto file = dir / "static.json";
        {
            std::ofstream out(file);
            // "${GAME_HOST}" is filled in by the simulator, so the file needs no port known
            // beforehand. The checks below expect the review address to become gameHostUrl() +
            // "/review".
            out << R"({"systems":{"data":[{"key":"native_app_url_live","value":"${GAME_HOST}"},)"
                << R"({"key":"native_app_url_review","value":"${GAME_HOST}/review"},)"
                << R"({"key":"native_aos_review_version","value":")" << c.review << R"("}]},)"
                << R"("payment_market":{"data":[{"id":"coin_1","aos_market":"coin_1","ios_market_live":"coin_1","live":"ON"}]},)"
                << R"("local_push":{"data":[]},"ads":{"data":[]}})";
        }
        sim::Options o;
        o.staticJson = file;
        boot(o);
        until("scene", {{"name", "IntroScene"}});
        json env = report("state")["environment"];
        std::string review = m_sim->gameHostUrl() + "/review";
        EXPECT_EQ(env["vantrelURL"], c.reviewSite ? review : m_sim->gameHostUrl());
        auto load = until("page_finished", {{"status", 200}});
        std::string url = only(load, "page_finished").back()["url"];
        // rfind with position 0 looks at the start alone, so this asks whether the address begins
        // with the expected site.
        EXPECT_EQ(url.rfind((c.reviewSite ? review : m_sim->gameHostUrl()) + "/AppLogin.html?", 0), 0u) << url;
        // The simulator was given a file in this folder, so it is ended before the folder goes.
        m_sim.reset();
        std::filesystem::remove_all(dir);
    }
}

TEST_F(Launch, NoWebViewShowsTheWarningAndNoLoginStarts)
{
    sim::Options o;
    o.device.webview = false;
    boot(o);
    // Six seconds is well past the 4.7 seconds a normal hand-over takes, so a scene that is still
    // the splash is being held there and is not merely slow.
    seconds(6);
    EXPECT_EQ(lastOf("scene")["name"], "SplashScene");
    EXPECT_TRUE(launchEvents(events()).empty());
    json ui = report("ui");
    bool warning = false;
    for (auto& object : ui["objects"])
        warning = warning || object["name"].get<std::string>().find("btnGotoStore") != std::string::npos;
    EXPECT_TRUE(warning) << ui.dump();
    auto out = run({{"do", "click"}, {"object", "btnGotoStore"}});
    EXPECT_EQ(only(out, "open_url").at(0)["url"], "market://details?id=com.google.android.webview");
}

TEST_F(Launch, StaticDataFailureShowsTheNetworkPopupAndOkQuits)
{
    sim::Options o;
    o.gameHost = "http://127.0.0.1:9"; // nothing listens there
    boot(o);
    auto out = until("popup");
    json popup = only(out, "popup").at(0);
    EXPECT_EQ(popup["text"], "Network connection unstable.\nCheck your network and try again\n\n");
    EXPECT_EQ(popup["button"], "CONFIRM");
    // The popup stays unanswered for ten seconds, which shows that the launch does not go on
    // behind it.
    seconds(10);
    EXPECT_EQ(lastOf("scene")["name"], "SplashScene");
    out = run({{"do", "popup"}, {"button", "ok"}});
    EXPECT_FALSE(only(out, "quit").empty());
}

TEST_F(Launch, UnusableStaticDataIsRecordedAsNonFatalNamingSectionRowAndField)
{
    testsupport::TempDir dir;
    auto file = dir.path() / "static.json";
    // Row 1 has no "ios_market_live" and still passes; the fault is in row 2, where "aos_market"
    // is a number. Rows are counted from 1 in the message.
    std::ofstream(file) << R"({"systems":{"data":[{"key":"native_app_url_live","value":"${GAME_HOST}"}]},)"
                        << R"("payment_market":{"data":[{"id":"coin_1","aos_market":"coin_1","live":"ON"},)"
                        << R"({"id":"coin_2","aos_market":2,"live":"ON"}]},)"
                        << R"("local_push":{"data":[]},"ads":{"data":[]}})";
    sim::Options o;
    o.staticJson = file;
    boot(o);
    auto out = until("popup");
    EXPECT_EQ(only(out, "popup").at(0)["text"], "Network connection unstable.\nCheck your network and try again\n\n");
    auto nonFatals = only(events(), "nonfatal");
    ASSERT_EQ(nonFatals.size(), 1u);
    EXPECT_EQ(nonFatals[0]["message"],
        R"(static data: "payment_market" row 2: field "aos_market" must be a text or null, not a number)");

    // A download that fails says so, with the address.
    m_sim.reset();
    m_events.clear();
    sim::Options unreachable;
    unreachable.gameHost = "http://127.0.0.1:9"; // nothing listens there
    boot(unreachable);
    until("popup");
    nonFatals = only(events(), "nonfatal");
    ASSERT_EQ(nonFatals.size(), 1u);
    std::string message = nonFatals[0]["message"];
    // Only the beginning is fixed; the cause that follows "failed: " is left open.
    EXPECT_EQ(message.rfind("static data: the download of http://127.0.0.1:9/static.json failed: ", 0), 0u) << message;
}

TEST_F(Launch, AWaitThatTimesOutNamesThePopupStillUp)
{
    sim::Options o;
    o.gameHost = "http://127.0.0.1:9"; // nothing listens there
    boot(o);
    until("popup");
    // run() is used in place of until(), because until() turns a "timeout" event into a test
    // failure and here that event is what is wanted.
    auto out = run({{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 0.2}});
    json timeout = only(out, "timeout").at(0);
    EXPECT_EQ(timeout["popup"], "Network connection unstable.\nCheck your network and try again\n\n");
    EXPECT_EQ(timeout["waiting_for"]["ev"], "scene");
}

// A tapped local push reaches a game page as the internal link "localpush" whenever it is
// reported: before the static data is read, just after, or once a game page was asked for
// (then the next one).
TEST_F(Launch, ATappedLocalPushReachesAGamePageWheneverItIsReported)
{
    const std::string link = "com.orbenda.vantrel://vantrel?linktype=localpush&link=We miss you";
    const json opened = {{"do", "sdk"}, {"sdk", "push"}, {"event", "opened"}, {"title", "We miss you"}};
    // Gives the launch value carried by the address of the next game page. It has to be called
    // before that page's scene appears, since it waits for the scene first and the finished page
    // second.
    auto gamePageLaunch = [this] {
        until("scene", {{"name", "InGameScene"}});
        return testsupport::launchValueOf(only(until("page_finished", {{"status", 200}}), "page_finished").back()["url"]);
    };
    // boot() builds the new simulator before the assignment frees the old one, so without the
    // reset two would exist at once.
    auto fresh = [this] {
        m_sim.reset(); // one app per process
        m_events.clear();
        boot();
    };
    auto loginAsGuest = [this] {
        until("scene", {{"name", "IntroScene"}});
        until("page_finished", {{"status", 200}});
        page("applogin://req_login?type=guest&restart=0");
    };
    {
        SCOPED_TRACE("before the static data");
        fresh();
        // No frame has been asked for since boot, so the tap has to be kept until the static data
        // is there to match its title.
        run(opened);
        loginAsGuest();
        EXPECT_EQ(gamePageLaunch(), link);
    }
    {
        SCOPED_TRACE("just after the static data");
        fresh();
        // The tap comes after the download is done but before the login, the second of the three
        // moments.
        until("http_done", {{"url", m_sim->gameHostUrl() + "/static.json"}});
        run(opened);
        loginAsGuest();
        EXPECT_EQ(gamePageLaunch(), link);
    }
    {
        SCOPED_TRACE("once the game page was asked for: the next one");
        fresh();
        loginAsGuest();
        // Nothing was tapped yet, so the first game page carries no launch value, which makes sure
        // the link seen later comes from the tap below.
        EXPECT_EQ(gamePageLaunch(), "");
        run(opened);
        // Logging out brings the login page back, and the second guest login then asks for a
        // second game page, the one that must carry the link.
        page("vantrel://logout");
        loginAsGuest();
        EXPECT_EQ(gamePageLaunch(), link);
    }
    {
        SCOPED_TRACE("a title no item has");
        fresh();
        until("http_done", {{"url", m_sim->gameHostUrl() + "/static.json"}});
        run({{"do", "sdk"}, {"sdk", "push"}, {"event", "opened"}, {"title", "Not a push of ours"}});
        loginAsGuest();
        EXPECT_EQ(gamePageLaunch(), "");
        // The unmatched title is not kept for a later page either.
        EXPECT_EQ(report("state")["environment"]["launch_title"], "");
    }
}

TEST_F(Launch, RelaunchSignsInSilentlyWithTheKeptFacebookLogin)
{
    boot();
    std::string fbid = facebookLoginFromTheLoginPage();
    // With an empty id, the helper would search for "&uid=&" and could pass on an address that
    // carries no login.
    ASSERT_FALSE(fbid.empty());
    m_events.clear();
    run({{"do", "restart"}});
    expectSilentFacebookLogin(fbid);
}

TEST_F(Launch, FacebookDeviceFactHoldsForTheFirstStartOnly)
{
    testsupport::TempDir dir;
    sim::Options o;
    o.dataDir = dir.path();
    // The device starts without a Facebook login. The login made on the page must still outlast
    // the restart, so the option is not applied again then.
    o.device.facebookLoggedIn = false;
    boot(o);
    std::string fbid = facebookLoginFromTheLoginPage();
    m_events.clear();
    run({{"do", "restart"}});
    expectSilentFacebookLogin(fbid);

    // A new simulator on the same folder, told the device has no Facebook login: the kept
    // one is dropped and the login page is shown.
    m_sim.reset();
    m_events.clear();
    // The same options and the same folder are used, so the kept login is found again and only the
    // new start makes the difference.
    boot(o);
    until("scene", {{"name", "IntroScene"}});
    for (auto& e : only(events(), "sdk"))
        EXPECT_NE(e["call"], "refreshCurrentAccessToken");
    // The folder object is destroyed at the end of the test body, before TearDown runs, so the
    // simulator working in it is ended here.
    m_sim.reset();
}

TEST_F(Launch, DamagedPreferenceFilesAreKeptAsideRecordedAsNonFatalAndTheAppStillStarts)
{
    testsupport::TempDir dir;
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete on disk before boot.
        std::ofstream(dir.path() / "prefs.sqlite3", std::ios::binary) << std::string(6000, 'x');
        std::ofstream(dir.path() / "device.key", std::ios::binary) << "cut";
    }
    sim::Options o;
    o.dataDir = dir.path();
    boot(o);
    until("scene", {{"name", "IntroScene"}});
    auto nonFatals = only(events(), "nonfatal");
    // Both files are reported in one launch, and the order is checked too: the key before the
    // preferences.
    ASSERT_EQ(nonFatals.size(), 2u);
    EXPECT_EQ(nonFatals[0]["message"],
        "damaged file device.key (wrong size: 3 bytes) kept as device.key.damaged; a fresh one is in use");
    EXPECT_EQ(nonFatals[1]["message"],
        "damaged file prefs.sqlite3 (file is not a database) kept as prefs.sqlite3.damaged; a fresh one is in use");
    // The full 6000 bytes show that the damaged file was put aside whole.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "prefs.sqlite3.damaged"), 6000u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "device.key.damaged"));
    EXPECT_EQ(report("prefs")["entries"]["app_first_launch"], 1) << "the fresh store is in use";

    m_events.clear();
    // The restart finds the fresh files and reads them without complaint, so damage is recorded
    // once and not at each launch.
    run({{"do", "restart"}});
    until("scene", {{"name", "IntroScene"}});
    EXPECT_TRUE(only(events(), "nonfatal").empty());
}

TEST_F(Launch, DamagedStoreAndFacebookFilesAreKeptAsideRecordedAsNonFatalAndTheAppStillStarts)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "store");
    std::filesystem::create_directories(dir.path() / "facebook");
    // The damaged files sit in subfolders, yet the messages below name them without the folder.
    std::ofstream(dir.path() / "store" / "signing.key", std::ios::binary) << "cut";
    std::ofstream(dir.path() / "store" / "store-ledger.json", std::ios::binary) << "not a ledger";
    std::ofstream(dir.path() / "facebook" / "login.json", std::ios::binary) << "{";
    sim::Options o;
    o.dataDir = dir.path();
    boot(o);
    until("scene", {{"name", "IntroScene"}});
    std::vector<std::string> messages;
    for (const json& e : only(events(), "nonfatal"))
        messages.push_back(e["message"]);
    EXPECT_EQ(messages,
        (std::vector<std::string>{
            "damaged file signing.key (wrong size: 3 bytes) kept as signing.key.damaged; a fresh one is in use",
            "damaged file store-ledger.json (does not read as a whole; 0 of its purchases still read and are kept) "
            "kept as store-ledger.json.unreadable; a fresh one is in use",
            "damaged file login.json (not a kept login) kept as login.json.damaged; a fresh one is in use"}));
    // "not a ledger" is 12 bytes long, so the ledger is kept unchanged. It gets the ending
    // ".unreadable", unlike the other two files.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "store" / "store-ledger.json.unreadable"), 12u);

    m_events.clear();
    run({{"do", "restart"}});
    until("scene", {{"name", "IntroScene"}});
    EXPECT_TRUE(only(events(), "nonfatal").empty());
}

// Nothing can go on without them, and a fresh one would lose what they hold.
TEST_F(Launch, DataFileThatCannotBeReadStopsTheAppWithAnErrorNamingIt)
{
    struct Case {
        const char* file;
        bool folder; // a folder in its place; otherwise an empty file
    };
    const std::vector<Case> cases = {
        {"prefs.sqlite3", true},
        {"store/store-ledger.json", true},
        {"store/signing.key", true},
        {"facebook/login.json", true},
        {"gamehost/game.db", true},
        {"gamehost/game.db", false},
    };
    // Each case has its own folder, so only the one bad file can be the reason for the error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        const std::filesystem::path file = dir.path() / c.file;
        std::filesystem::create_directories(file.parent_path());
        // A folder of that name exists but cannot be read as a file, which gives a read failure
        // without relying on file permissions.
        if (c.folder)
            std::filesystem::create_directory(file);
        else
            std::ofstream(file, std::ios::binary) << "";
        sim::Options o;
        o.dataDir = dir.path();
        std::string error;
        try {
            boot(o);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // If boot() did not throw, the error text is still empty and the search fails, so a silent
        // start is caught as well.
        EXPECT_NE(error.find(file.string()), std::string::npos) << "names the file: " << error;
        // When boot() throws, m_sim was never assigned and this does nothing. When it does not,
        // the simulator ends before its folder is removed.
        m_sim.reset();
    }
}

} // namespace
} // namespace simtest
