// A popup of the app that comes while a page is up is drawn above the page, and the control
// protocol's "screenshot" saves the window as the player sees it: the page and the popup.
#include "DesktopProcess.hpp"

#include "gamehost/DemoStaticData.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
};

// Every page of the site is one colour, so whatever shows of it is known.
constexpr Rgb kPage{32, 192, 64};
constexpr const char* kPageHtml = "<!doctype html><html><body style=\"margin:0;background:rgb(32,192,64)\"></body></html>";
// The popup template's look: a backdrop of black at 0.6 over the screen, and its panel.
constexpr Rgb kDimmedPage{13, 77, 26};
constexpr Rgb kPanel{33, 23, 56};

// A saved picture, read back.
class Picture {
public:
    explicit Picture(const fs::path& png)
        : m_image(gdk_pixbuf_new_from_file(png.c_str(), nullptr), g_object_unref)
    {
    }
    bool loaded() const { return m_image != nullptr; }
    int width() const { return gdk_pixbuf_get_width(m_image.get()); }
    int height() const { return gdk_pixbuf_get_height(m_image.get()); }

    // The share of the pixels of [x0, x1) × [y0, y1) within a few steps of the colour.
    double share(int x0, int y0, int x1, int y1, Rgb colour) const
    {
        const guchar* pixels = gdk_pixbuf_read_pixels(m_image.get());
        int stride = gdk_pixbuf_get_rowstride(m_image.get());
        int channels = gdk_pixbuf_get_n_channels(m_image.get());
        long near = 0, all = 0;
        for (int y = std::max(0, y0); y < std::min(y1, height()); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, width()); ++x, ++all) {
                const guchar* p = pixels + y * stride + x * channels;
                near += std::abs(p[0] - colour.r) <= 6 && std::abs(p[1] - colour.g) <= 6 && std::abs(p[2] - colour.b) <= 6;
            }
        return all ? double(near) / double(all) : 0;
    }

private:
    std::unique_ptr<GdkPixbuf, void (*)(gpointer)> m_image;
};

// Where the popup's panel is in a window of w × h: the app's screen of 1080 × 1920 fitted
// and centred, the panel from 8% to 92% across and from 35% to 65% down.
struct Area {
    int x0, y0, x1, y1;
};
Area panelIn(int w, int h)
{
    double scale = std::min(w / 1080.0, h / 1920.0);
    double left = (w - 1080 * scale) / 2, top = (h - 1920 * scale) / 2;
    return {int(left + 0.08 * 1080 * scale), int(top + 0.35 * 1920 * scale), int(left + 0.92 * 1080 * scale),
            int(top + 0.65 * 1920 * scale)};
}

class PopupOverPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vantrel-popup-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir / "data");
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/static.json")
                response.set_content(m_staticData, "application/json");
            else
                response.set_content(kPageHtml, "text/html");
        });
        int port = m_server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: a connection waits until the thread accepts it.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        std::string site = "http://127.0.0.1:" + std::to_string(port);
        m_staticData = gamehost::demoStaticData({site, site, std::nullopt}).dump();
        std::ofstream(m_dir / "static.json") << m_staticData;
    }
    void TearDown() override
    {
        m_app.reset();
        m_server.stop();
        m_thread.join();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    DesktopProcess& startOnTheGamePage()
    {
        m_app = std::make_unique<DesktopProcess>(std::vector<std::string>{
            "--control", "--auto", "--data", (m_dir / "data").string(), "--static-json", (m_dir / "static.json").string()});
        m_app->until("scene", {{"name", "IntroScene"}}, 40);
        m_app->until("page_finished", {{"status", 200}}, 40);
        m_app->page("applogin://req_login?type=guest&restart=0");
        m_app->until("scene", {{"name", "InGameScene"}}, 40);
        m_app->until("page_finished", {{"status", 200}}, 40);
        return *m_app;
    }

    // The "done" of a screenshot into the test's folder.
    json screenshot(const std::string& name)
    {
        std::vector<json> out = m_app->run({{"do", "screenshot"}, {"path", (m_dir / name).string()}});
        return out.empty() ? json() : out.back();
    }

    fs::path m_dir;
    std::string m_staticData; // set before the server answers
    httplib::Server m_server;
    std::thread m_thread;
    std::unique_ptr<DesktopProcess> m_app;
};

TEST_F(PopupOverPage, APopupIsDrawnAboveThePageAndTheScreenshotHoldsBoth)
{
    DesktopProcess& app = startOnTheGamePage();
    // The page paints on its own time once loaded: until a picture shows it all.
    std::unique_ptr<Picture> before;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(screenshot("before.png")["saved"], true);
        before = std::make_unique<Picture>(m_dir / "before.png");
        ASSERT_TRUE(before->loaded());
        if (before->share(0, 0, before->width(), before->height(), kPage) > 0.99)
            break;
        app.seconds(0.25);
    }
    ASSERT_GT(before->share(0, 0, before->width(), before->height(), kPage), 0.99) << "the page fills the window";
    Area panel = panelIn(before->width(), before->height());

    app.page("vantrel://popup_common?desc=Hello&btn_ok=OK");
    app.until("popup", {{"text", "Hello"}});
    std::size_t popupCame = app.events().size();
    json done = screenshot("after.png");
    EXPECT_EQ(done["saved"], true) << done.dump();
    EXPECT_EQ(done["path"], (m_dir / "after.png").string());
    Picture after(m_dir / "after.png");
    ASSERT_TRUE(after.loaded());
    ASSERT_EQ(after.width(), before->width());
    EXPECT_GT(after.share(panel.x0, panel.y0, panel.x1, panel.y1, kPanel), 0.6) << "the popup's panel over the page";
    EXPECT_LT(after.share(panel.x0, panel.y0, panel.x1, panel.y1, kPage), 0.01);
    // Above and below the panel: the page, under the popup's dimmed backdrop.
    EXPECT_GT(after.share(0, 0, after.width(), panel.y0 - 4, kDimmedPage), 0.99);
    EXPECT_GT(after.share(0, panel.y1 + 4, after.width(), after.height(), kDimmedPage), 0.99);

    // Confirmed, the popup is gone and the page is as it was, not loaded again.
    app.run({{"do", "popup"}, {"button", "ok"}});
    ASSERT_EQ(screenshot("closed.png")["saved"], true);
    Picture closed(m_dir / "closed.png");
    EXPECT_GT(closed.share(0, 0, closed.width(), closed.height(), kPage), 0.99);
    for (std::size_t i = popupCame; i < app.events().size(); ++i) {
        const json& e = app.events()[i];
        EXPECT_FALSE(e["ev"] == "page_finished" || (e["ev"] == "webview" && e["op"] != "frame")) << e.dump();
    }
    EXPECT_EQ(app.exit(), 0);
}

TEST_F(PopupOverPage, AScreenshotThatCannotBeSavedSaysWhyAndLeavesNoFile)
{
    DesktopProcess& app = startOnTheGamePage();
    fs::path file = m_dir / "no-such-folder" / "shot.png";
    std::vector<json> out = app.run({{"do", "screenshot"}, {"path", file.string()}});
    ASSERT_EQ(out.size(), 2u) << app.recentEvents();
    EXPECT_EQ(out[0]["ev"], "error");
    EXPECT_EQ(out[0]["do"], "screenshot");
    std::string message = out[0].value("message", "");
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_EQ(out[1]["ev"], "done");
    EXPECT_EQ(out[1]["saved"], false);
    EXPECT_EQ(out[1]["error"], message);
    EXPECT_FALSE(fs::exists(m_dir / "no-such-folder"));
    EXPECT_EQ(app.endsByItself(), 1) << "a script stops at its error";
}

} // namespace
} // namespace desktoptest
