/*
 * Runs the real login scene against a loopback host and a scripted web view, and checks the
 * address it loads, how the view is set up and shown, and what the page's messages do. A typical
 * test prepares stored values or login state, opens the scene, waits frames until the page is
 * shown, then sends applogin messages and reads back the scripts, stored values and active scene.
 * Preparation has to follow newInstall, which replaces the store and the process state, and
 * precede openIntro, which starts the load. Scene changes and the removal of views are checked
 * after a further frame.
 */
#include "app/game/intro/IntroScene.hpp"

#include "app/common/device/NativeUtil.hpp"
#include "app/game/splash/LaunchFixture.hpp"

namespace vantrel::testing {
namespace {

struct IntroSceneTest : LaunchFixture {
    // Null once another scene has replaced the login scene, so it is looked up anew on each call
    // instead of being kept.
    IntroScene* intro() { return rt->findFirst<IntroScene>(); }

    sdk::ScriptedWebView* view()
    {
        IntroScene* scene = intro();
        // The cast holds because the fixture's factory creates nothing but scripted views. The
        // result is also null while the scene has no view, for example after a failed load.
        return scene ? static_cast<sdk::ScriptedWebView*>(scene->webView()) : nullptr;
    }

    // Opens the login scene and lets it start.
    void openIntro()
    {
        // Facebook is driven by hand here, so its initialisation is completed with an injected
        // event. It is done once per process; newInstall brings a new sandbox that needs it again.
        if (!fb->isInitialized()) {
            fb->init({}, {});
            fb->inject("init_done", {});
        }
        rt->loadSceneNow("IntroScene");
        frame();
    }

    bool pageShown() { return view() && view()->isShown(); }

    // Needs an existing view, as does loadedUrl, so callers first assert that view() is not null.
    std::vector<std::string> operationNames()
    {
        std::vector<std::string> names;
        for (const auto& op : view()->operations())
            names.push_back(op.name);
        return names;
    }

    std::string loadedUrl()
    {
        // The first load counts; an empty string means that nothing was loaded.
        for (const auto& op : view()->operations())
            if (op.name == "load")
                return op.detail;
        return "";
    }

    void send(const std::string& url) { view()->navigate(url); }

    // Counts over the whole test, since the fixture does not clear its call record on a new
    // install or process.
    std::size_t facebookLogins() const { return callNames("facebook.logIn").size(); }
};

TEST_F(IntroSceneTest, LoginPageAddressCarriesTheDeviceFactsInItsOrder)
{
    struct Case {
        const char* name;
        std::optional<int> existUser;
        std::optional<std::string> language;
        std::string country, usim, native, max;
        std::string query;
    };
    // An unset EXIST_USER is sent as 0 and an unset language as empty. Keys without a value stay
    // in the address. In the case "ko&existUser=1#top" the whole language is dropped, so existUser
    // remains 0 and nothing is cut off at the hash sign.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, "KR", "", "KR", "",
         "store=a&ios13=0&ios17=1&existUser=0&countryCode=KR&lineReLogin=0&language=&countryCodeLine="
         "&countryCodeUsim=&countryCodeNative=KR&countryCodeMax="},
        {"returning player", 1, "ja", "JP", "JP", "KR", "US",
         "store=a&ios13=0&ios17=1&existUser=1&countryCode=JP&lineReLogin=0&language=ja&countryCodeLine="
         "&countryCodeUsim=JP&countryCodeNative=KR&countryCodeMax=US"},
        {"no country known", std::nullopt, "en", "", "", "", "",
         "store=a&ios13=0&ios17=1&existUser=0&countryCode=&lineReLogin=0&language=en&countryCodeLine="
         "&countryCodeUsim=&countryCodeNative=&countryCodeMax="},
        // Left by an earlier version, which stored any value: it would split or outgrow the address.
        {"stored language that is no tag", std::nullopt, "ko&existUser=1#top", "KR", "", "KR", "",
         "store=a&ios13=0&ios17=1&existUser=0&countryCode=KR&lineReLogin=0&language=&countryCodeLine="
         "&countryCodeUsim=&countryCodeNative=KR&countryCodeMax="},
        {"stored language too long", std::nullopt, std::string(9000, 'a'), "KR", "", "KR", "",
         "store=a&ios13=0&ios17=1&existUser=0&countryCode=KR&lineReLogin=0&language=&countryCodeLine="
         "&countryCodeUsim=&countryCodeNative=KR&countryCodeMax="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes first because it swaps in an empty store; values set before it would be lost.
        newInstall();
        if (c.existUser)
            store->setInt("EXIST_USER", *c.existUser);
        if (c.language)
            store->setString("us", *c.language);
        NativeUtil::CountryCode = c.country;
        NativeUtil::CountryCode_USIM = c.usim;
        NativeUtil::CountryCode_Native = c.native;
        NativeUtil::CountryCode_Max = c.max;
        {
            // The server's handlers write this list on another thread. The inner block releases
            // the mutex before the scene opens, as the handler needs it to answer the page
            // request.
            std::lock_guard lock(serverMutex);
            loginPageRequests.clear();
        }
        openIntro();
        ASSERT_NE(view(), nullptr);
        EXPECT_EQ(loadedUrl(), base() + "/AppLogin.html?" + c.query);
        ASSERT_TRUE(framesUntil([&] { return pageShown(); }));
        std::lock_guard lock(serverMutex);
        // Compared with what the host received, apart from the address the view recorded: exactly
        // one request came, with its query unchanged.
        EXPECT_EQ(loginPageRequests, std::vector<std::string>{c.query});
    }
}

TEST_F(IntroSceneTest, WebViewIsSetUpBeforeThePageLoads)
{
    store->setInt("JS_CACHE_CLEAR", 1);
    rt->screen().setSize(1080, 1920);
    // The safe area's origin is at the bottom, while the view's frame counts from the top. With
    // 1920 - 1800 = 120 the frame expected below starts at y 120 and keeps the height of 1800.
    rt->screen().safeArea = {0, 0, 1080, 1800}; // a cut-out of 120 px at the top
    openIntro();
    ASSERT_NE(view(), nullptr);
    std::vector<std::string> wanted = {"clean_cache", "frame", "background_color", "back_key", "scroll_bars", "load"};
    std::vector<std::string> seen;
    // Keeps only the steps of interest and folds direct repeats, so frame, frame, load becomes
    // frame, load. A step that returns later, after another one, is still seen and fails the
    // comparison.
    for (const std::string& name : operationNames())
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end() && (seen.empty() || seen.back() != name))
            seen.push_back(name);
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ(view()->frame(), (engine::Rect{0, 120, 1080, 1800}));
    EXPECT_EQ(view()->backgroundColor(), engine::Color::black());
    EXPECT_FALSE(view()->backButtonEnabled());
    EXPECT_FALSE(view()->verticalScrollBarEnabled());
    EXPECT_FALSE(view()->horizontalScrollBarEnabled());
    EXPECT_FALSE(sdk::WebView::webContentsDebuggingEnabled());
    EXPECT_EQ(sdk::WebView::logLevel(), sdk::WebViewLogLevel::Off);
    EXPECT_TRUE(view()->hasUrlScheme("applogin"));
    EXPECT_FALSE(view()->hasUrlScheme("accountlinkage"));
    EXPECT_EQ(store->getInt("JS_CACHE_CLEAR", 0), 1) << "the game scene resets the flag";
    // Loading: the indicator is up and the page is not shown yet.
    EXPECT_TRUE(shown("objLoading"));
    // Holds because openIntro runs a single frame and does not wait for the page to finish.
    EXPECT_FALSE(view()->isShown());
}

TEST_F(IntroSceneTest, FinishedPageIsShownInPlaceAndTheIndicatorGoes)
{
    openIntro();
    ASSERT_TRUE(framesUntil([&] { return pageShown(); }));
    EXPECT_FALSE(shown("objLoading"));
    EXPECT_TRUE(view()->isDisplayed());
    // Showing must be the last operation on the view, so any later change to it would fail here.
    EXPECT_EQ(view()->operations().back(), (sdk::ScriptedWebView::Operation{"show", "no none 0.4"}));
    EXPECT_TRUE(rt->app().runInBackground);
}

TEST_F(IntroSceneTest, PageThatFailsToLoadOffersTheNetworkPopupWhichRestartsAtTheSplash)
{
    struct Case {
        const char* name;
        bool refused; // no server at all: a loading error instead of a status
    };
    for (const Case& c : {Case{"status 404", false}, Case{"connection refused", true}}) {
        SCOPED_TRACE(c.name);
        newInstall();
        // Set after newInstall, which puts the base address back to the loopback server. Nothing
        // listens on the chosen port, so the connection itself fails and no status arrives.
        if (c.refused)
            Environment::vantrelURL = "http://127.0.0.1:" + std::to_string(engine::test::unusedLoopbackPort());
        else
            loginPageStatus = 404;
        openIntro();
        sdk::ScriptedWebView* page = view();
        ASSERT_NE(page, nullptr);
        // The id is kept because the page pointer must not be used once the view is destroyed; a
        // lookup by id can still tell that it is gone.
        int id = page->id();
        ASSERT_TRUE(framesUntil([&] { return !topPopupText().empty(); }));
        EXPECT_EQ(topPopupText(), "Please check your network connection.");
        // The scene lets go of the view by the time the popup is up, while the check by id is made
        // one frame later.
        EXPECT_EQ(view(), nullptr);
        frame();
        EXPECT_EQ(sdk::findWebView(id), nullptr) << "the failed page's view is gone";
        EXPECT_FALSE(shown("objLoading"));
        pressPopupOk();
        frame();
        EXPECT_EQ(activeScene(), "SplashScene");
        // The fixture keeps this status across installs, so the 404 would otherwise carry over to
        // later cases.
        loginPageStatus = 200;
    }
}

TEST_F(IntroSceneTest, PendingRestartMergeForAProviderSignsInAsGuestWithoutThePage)
{
    struct Case {
        const char* account;
        bool merge; // takes the restart-merge start
    };
    // A Facebook, Apple or LINE account takes the restart merge. The guest account and an empty
    // one do not, although restart_merge is set for them as well, and they open the page as usual.
    const Case cases[] = {{"fb_asid", true}, {"apple", true}, {"line", true}, {"aos_audid", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        newInstall();
        store->setString("FBID", "fb-1");
        store->setString("FB_ACCESSTOKEN", "fb-token");
        LoginManager& login = LoginManager::Instance();
        // LoginManager is process state, so this is filled in after newInstall and before the
        // scene starts and reads it.
        login.linkTempInfo.restart_merge = true;
        login.linkTempInfo.restart_merge_account = c.account;
        login.linkTempInfo.linking = true;
        openIntro();
        if (c.merge) {
            // No view is created at all: the guest login has already happened within openIntro,
            // and the game scene follows on the next frame.
            EXPECT_TRUE(sdk::webViews().empty());
            EXPECT_EQ(Environment::loginInfo.account_site, "aos_audid");
            EXPECT_FALSE(login.linkTempInfo.linking);
            frame();
            EXPECT_EQ(activeScene(), "InGameScene");
            // Only a Facebook merge keeps the Facebook credentials through the guest login.
            EXPECT_EQ(store->getString("FBID"), std::string(c.account) == "fb_asid" ? "fb-1" : "");
            // The failure callback has no page to reach; it is dropped.
            login.cbLoginFailed("user cancelled login");
        } else {
            ASSERT_NE(view(), nullptr);
            EXPECT_TRUE(framesUntil([&] { return pageShown(); }));
            EXPECT_EQ(Environment::loginInfo.account_site, "");
            EXPECT_EQ(activeScene(), "IntroScene");
        }
    }
}

TEST_F(IntroSceneTest, SceneHandlerActsAfterTheLoginServiceOnLoginPageMessages)
{
    openIntro();
    ASSERT_TRUE(framesUntil([&] { return pageShown(); }));
    LoginManager& login = LoginManager::Instance();

    // A Facebook login asked for by the page: its failure reaches the page that asked.
    send("applogin://req_login?type=facebook&restart=0");
    EXPECT_EQ(facebookLogins(), 1u);
    // The login stays open until this event, as the Facebook sandbox does not answer by itself.
    // The cancellation reaches the page as one loginFailed call with its text quoted.
    fb->inject("login_cancel", {});
    frame();
    EXPECT_EQ(view()->scripts(), std::vector<std::string>{"loginFailed('user cancelled login');"});

    // The page shows itself when it is ready.
    view()->clearRecords();
    // The indicator went away when the page was first shown, so it is raised again to make the
    // effect of the next message visible.
    intro()->setLoading(true);
    EXPECT_TRUE(shown("objLoading"));
    send("applogin://req_login_complete");
    EXPECT_FALSE(shown("objLoading"));
    EXPECT_EQ(view()->operations().back(), (sdk::ScriptedWebView::Operation{"show", "no none 0.4"}));

    // The policy confirmation is stored, and stays.
    send("applogin://policy_confirm");
    // Sent twice to show that a repeat leaves the stored 1 as it is, neither counting up nor
    // switching back.
    send("applogin://policy_confirm");
    EXPECT_EQ(store->getInt("EXIST_USER", 0), 1);

    // Answered by the login service alone.
    view()->clearRecords();
    send("applogin://att_status");
    // Comparing the whole list also proves that the scene's handler adds no second answer.
    EXPECT_EQ(view()->scripts(), std::vector<std::string>{"appleATTStatus('1');"});
    (void)login;
}

TEST_F(IntroSceneTest, MessageWithoutItsArgumentNeverReachesTheSceneHandler)
{
    openIntro();
    ASSERT_TRUE(framesUntil([&] { return pageShown(); }));
    LoginManager& login = LoginManager::Instance();
    std::vector<std::string> failures;
    // Installed after the page is shown, so it replaces the callback in place by then. If either
    // handler set its own while dealing with the message, the "kept" report below would not reach
    // this list.
    login.cbLoginFailed = [&](const std::string& e) { failures.push_back(e); };

    // The restart argument is missing. The message is reported as one non-fatal error and starts
    // no Facebook login.
    send("applogin://req_login?type=facebook");
    EXPECT_EQ(facebookLogins(), 0u);
    EXPECT_EQ(nonFatals.size(), 1u);
    login.cbLoginFailed("kept");
    EXPECT_EQ(failures, std::vector<std::string>{"kept"}) << "neither handler replaced the callback";

    // The next message is handled as usual.
    send("applogin://policy_confirm");
    EXPECT_EQ(store->getInt("EXIST_USER", 0), 1);
}

TEST_F(IntroSceneTest, GuestLoginFromThePageLeavesForTheGameAndTakesTheViewAlong)
{
    LoginManager& login = LoginManager::Instance();
    // The scene change is supplied by the test as the completion callback; without it the login
    // would have nothing here to lead it to the game scene.
    login.cbLoginComplete = [] { engine::Runtime::current().loadScene("InGameScene"); };
    openIntro();
    ASSERT_TRUE(framesUntil([&] { return pageShown(); }));
    int id = view()->id();
    send("applogin://req_login?type=guest&restart=0");
    EXPECT_EQ(Environment::loginInfo.account_site, "aos_audid");
    // loadScene only requests the change, which is carried out during the next frame; the login
    // scene's view is destroyed with it.
    frame();
    EXPECT_EQ(activeScene(), "InGameScene");
    EXPECT_EQ(sdk::findWebView(id), nullptr);
    // The failure callback that the scene left behind finds no page and drops the report.
    login.cbLoginFailed("late");
}

} // namespace
} // namespace vantrel::testing
