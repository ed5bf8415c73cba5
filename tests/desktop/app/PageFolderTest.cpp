// A page folder on disk with --dev: a save in it reloads the page shown, once.
#include "DesktopProcess.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGuestLogin = "applogin://req_login?type=guest&restart=0";

// Each test works on its own copy of the web pages, so its saves never touch the source folder,
// and runs the program as a child process whose standard error it can read.
class PageFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vantrel-pages-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir / "data");
        // The recursive copy creates pages itself but not its parent, so it relies on m_dir having
        // been made by the line before.
        fs::copy(VANTREL_WEB_DIR, m_dir / "pages", fs::copy_options::recursive);
    }
    void TearDown() override
    {
        // The program goes first: its destructor closes the input and waits for the process to
        // end, killing it after ten seconds, so the folder is not removed under a running program.
        m_app.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Starts the program on this test's folders with extra appended to the arguments. The
    // reference stays valid until the next start or TearDown, as m_app owns the process.
    DesktopProcess& start(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"--control", "--auto", "--data", (m_dir / "data").string(), "--pages",
                                         pages().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_app = std::make_unique<DesktopProcess>(args, std::vector<std::string>{}, true);
        return *m_app;
    }

    // The login page, once it has come: its view's id and address.
    std::pair<int, std::string> loginPage(DesktopProcess& app)
    {
        app.until("scene", {{"name", "IntroScene"}});
        auto events = app.until("page_finished", {{"status", 200}});
        // Searched from the end, so the latest page_finished of this wait is the one returned when
        // several came.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)["ev"] == "page_finished")
                return {(*it)["id"].get<int>(), (*it)["url"].get<std::string>()};
        ADD_FAILURE() << "no login page\n" << app.recentEvents();
        return {0, ""};
    }

    fs::path pages() const { return m_dir / "pages"; }
    // Compared as a substring of the program's standard error, so it has to match the printed
    // wording and path exactly.
    std::string watchingLine() const { return "vantrel: watching " + pages().string() + ": a save there reloads the page"; }

    fs::path m_dir;
    std::unique_ptr<DesktopProcess> m_app;
};

void appendLine(const fs::path& file, const std::string& line)
{
    // The temporary stream closes at the end of the statement, so the line is written out before
    // the function returns. Append mode also creates a file that is not there yet.
    std::ofstream(file, std::ios::app) << line << "\n";
}

// As most editors save: the whole text into a temp file beside it, renamed over it.
void saveByRename(const fs::path& file, const fs::path& temp, const std::string& line)
{
    std::ifstream in(file);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream is closed before the rename, so the file that takes the final name is already
    // complete.
    std::ofstream(temp) << text << line << "\n";
    fs::rename(temp, file);
}

// Counts the events that hold every field of match with an equal value; other fields are ignored,
// so {"op": "reload"} matches whatever the id.
long count(const std::vector<json>& events, const json& match)
{
    return std::count_if(events.begin(), events.end(), [&](const json& e) {
        // The contains test has to come first: e is const, and operator[] on a const json needs
        // the key to exist.
        for (auto& [k, v] : match.items())
            if (!e.contains(k) || e[k] != v)
                return false;
        return true;
    });
}

TEST_F(PageFolder, EachSaveInTheFolderReloadsTheShownPageOnce)
{
    DesktopProcess& app = start({"--dev"});
    // Waiting for this line before the first save makes sure the folder is already being watched.
    EXPECT_TRUE(app.awaitStderr(watchingLine())) << app.stderrText();
    auto [id, url] = loginPage(app);
    struct Save {
        const char* name;
        std::function<void(const std::string& line)> write;
        bool logs = false; // the line is a script's console line, which the reloaded page says
    };
    const Save saves[] = {
        {"the page's script, served as saved",
         [&](const std::string& line) { saveByRename(pages() / "login" / "login.js", pages() / "login" / "login.js.new", line); },
         true},
        {"a hidden temp file renamed over a script in a subfolder",
         [&](const std::string& line) { saveByRename(pages() / "login" / "login.js", pages() / "login" / ".login.js.tmp", line); }},
        {"a visible temp file renamed over it",
         [&](const std::string& line) { saveByRename(pages() / "game" / "game.js", pages() / "game" / "game.js.new", line); }},
        {"a file written in place", [&](const std::string& line) { appendLine(pages() / "pages.css", line); }},
        {"a file in a folder made just now",
         [&](const std::string& line) {
             // Making the folder and writing the file in it are two changes, yet together they
             // must bring one reload.
             fs::create_directories(pages() / "extra");
             appendLine(pages() / "extra" / "notes.txt", line);
         }},
        // Seen only once the one before has had the time to reload a second time.
        {"a last change", [&](const std::string& line) { appendLine(pages() / "pages.css", line); }},
    };
    for (std::size_t i = 0; i < std::size(saves); ++i) {
        SCOPED_TRACE(saves[i].name);
        const std::string change = "change " + std::to_string(i);
        saves[i].write(saves[i].logs ? "console.log('" + change + "');" : "/* " + change + " */");
        // No command is sent here, so the reload can only come from the save. Waiting for the same
        // view to finish the same address keeps the next save from falling into this reload.
        ASSERT_TRUE(app.awaitEvent("webview", {{"op", "reload"}, {"id", id}}));
        ASSERT_TRUE(app.awaitEvent("page_finished", {{"id", id}, {"url", url}, {"status", 200}}));
        if (saves[i].logs)
            EXPECT_TRUE(app.awaitStderr("vantrel: page console log: " + change)) << app.stderrText();
    }
    EXPECT_EQ(count(app.events(), {{"ev", "webview"}, {"op", "reload"}}), long(std::size(saves)));
    // One more than the saves, for the first load of the login page: 6 saves give 6 reloads and 7
    // finished loads. A save that reloaded twice would raise both counts.
    EXPECT_EQ(count(app.events(), {{"ev", "page_finished"}, {"url", url}}), long(std::size(saves)) + 1)
        << app.recentEvents();
    EXPECT_EQ(app.exit(), 0);
}

TEST_F(PageFolder, WithoutDevASaveReloadsNothing)
{
    DesktopProcess& app = start({});
    loginPage(app);
    // The app says so before it loads a page.
    ASSERT_TRUE(app.awaitStderr("vantrel: loading http://127.0.0.1:")) << app.stderrText();
    // While the program runs, stderrText gives only what has been read so far. The wait above has
    // read up to the loading line, which is what gives the absence of a watching line its meaning.
    EXPECT_EQ(app.stderrText().find("vantrel: watching"), std::string::npos) << app.stderrText();
    saveByRename(pages() / "login" / "login.js", pages() / "login" / ".login.js.tmp", "/* a change */");
    // The sign-in and the whole game page take longer than a save's reload would.
    app.page(kGuestLogin);
    app.until("scene", {{"name", "InGameScene"}});
    app.until("page_finished", {{"status", 200}});
    // The waits above also keep the events they read, so a reload at any point during the sign-in
    // would be counted.
    EXPECT_EQ(count(app.events(), {{"ev", "webview"}, {"op", "reload"}}), 0) << app.recentEvents();
    // exit gives -1 when the program does not end in time and 128 plus the signal number when one
    // killed it, so 0 means it ended normally.
    EXPECT_EQ(app.exit(), 0);
}

} // namespace
} // namespace desktoptest
