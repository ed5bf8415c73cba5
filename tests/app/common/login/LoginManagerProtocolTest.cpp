/*
 * Drives the login service the way a page does: a test navigates a scripted web view to an
 * applogin or accountlinkage address and then checks the scripts sent back, the stored keys, the
 * link state and the login callbacks. The fixture subscribes the service's handler first and a
 * recording handler second, so a message that the service stops is missing from the record.
 * Facebook and push answers are injected by hand, and frames() runs between an answer and the
 * check that depends on it. Preferences, linkTempInfo and Environment::loginInfo outlive a single
 * message, so table tests set them again for each case before sending.
 */
#include "app/common/login/LoginManager.hpp"

#include "app/common/config/Environment.hpp"
#include "app/common/login/LoginFixture.hpp"
#include "engine/native/NativeClasses.hpp"
#include "sdk/device/DesktopDevice.hpp"
#include "sdk/push/SandboxPushSdk.hpp"
#include "sdk/webview/ScriptedWebView.hpp"
#include "sdk/webview/WebViewWiring.hpp"

#include <memory>
#include <optional>

namespace vantrel::testing {
namespace {

// Must stay on the origin that the constructor registers as trusted; the two strings are written
// separately and have to be changed together.
constexpr const char* kPage = "http://page.test/game";

// The login service's message handler on a page of a trusted origin, with a handler after
// it that records what still reaches it, as a scene's own handler would.
struct LoginManagerProtocolTest : LoginFixture {
    std::unique_ptr<sdk::ScriptedWebView> view;
    std::vector<std::string> laterHandler; // paths that reached the handler after the service
    // One text for each message the service refuses; empty argument values and unknown commands
    // leave it empty.
    std::vector<std::string> nonFatals;
    std::vector<std::string> opened;
    bool quit = false;
    // Not owned: the installed push service holds the object. The pointer is for injecting answers
    // and goes stale once another service is installed.
    sdk::SandboxPushSdk* push = nullptr;
    std::shared_ptr<sdk::DesktopDevice> device;

    // The page is opened last, so that push, the trusted origin and the non-fatal handler are in
    // place before the first message can arrive.
    LoginManagerProtocolTest()
    {
        // A minimal scene, registered so that the completion callback left by an automerge has
        // somewhere to go.
        rt.registerScene("InGameScene", [](engine::Runtime&) { engine::Object::create("Main Camera"); });
        rt.app().onQuit = [this] { quit = true; };
        rt.app().onOpenURL = [this](const std::string& url) { opened.push_back(url); };
        engine::resetNativeClasses();
        device = sdk::registerDesktopNativeClasses({});
        installPush(sdk::PushPermission::Denied);

        // Reset comes before the two setters below, so each test starts from the defaults plus
        // exactly these values.
        sdk::resetWebViewSettings();
        sdk::setTrustedOrigins([] { return std::vector<std::string>{"http://page.test"}; });
        sdk::setWebViewNonFatalHandler([this](const std::string& what) { nonFatals.push_back(what); });
        view = openPage();
    }

    // The page goes first, while everything its handlers refer to still exists. The non-fatal
    // handler captures this fixture, so it has to be taken out of the global settings before the
    // members are destroyed.
    ~LoginManagerProtocolTest() override
    {
        view.reset();
        sdk::setWebViewNonFatalHandler({});
        sdk::setTrustedOrigins({});
        sdk::setPush(nullptr);
        engine::resetNativeClasses();
    }

    // Replaces the push service with one that reports the given permission. With automatic answers
    // off, a prompt stays open until a test injects prompt_answer, which lets a test look at the
    // time in between.
    void installPush(sdk::PushPermission permission)
    {
        sdk::PushDeviceFacts facts;
        facts.permission = permission;
        auto sandbox = std::make_unique<sdk::SandboxPushSdk>(facts);
        sandbox->setAutomatic(false);
        // Taken before the move below, after which the local pointer is null.
        push = sandbox.get();
        sdk::setPush(std::move(sandbox));
        // A push service that was not started never answers a prompt, so the prompt tests depend
        // on this call.
        push->initialize(Environment::oneSignal_AppID);
    }

    // Builds a page wired like the first one; a test can call it again after destroying the view
    // to check that nothing is carried over to a new page.
    std::unique_ptr<sdk::ScriptedWebView> openPage()
    {
        auto page = std::make_unique<sdk::ScriptedWebView>();
        // The third scheme is registered too, so that its messages reach the service and it can be
        // seen to ignore them.
        for (const char* scheme : {"applogin", "accountlinkage", "vantrel"})
            page->addUrlScheme(scheme);
        page->moveMainFrame(kPage);
        // The order of the two subscriptions matters: the recorder has to come after the service,
        // or it would also record messages that the service stops.
        page->messageReceived.subscribe(&LoginManager::MessageReceivedDelegate);
        page->messageReceived.subscribe(
            [this](sdk::WebView&, const sdk::WebViewMessage& m) { laterHandler.emplace_back(m.path); });
        return page;
    }

    void send(const std::string& url) { view->navigate(url); }

    // Returns what the page was told during the send itself. No frame runs here, so an answer that
    // needs one is not included.
    std::vector<std::string> scriptsAfter(const std::string& url)
    {
        view->clearRecords();
        send(url);
        return view->scripts();
    }

    // A reference to the live state, so tests both prepare and check the service through it.
    LinkTempInfo& link() { return lm().linkTempInfo; }

    // The call list keeps growing over a test; clear it first where an exact number matters.
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

TEST_F(LoginManagerProtocolTest, QueriesAreAnsweredInThePageThatAsked)
{
    struct Case {
        const char* url;
        std::vector<std::string> scripts;
    };
    // 'Denied' in the second row is the permission that the constructor gave the push service. An
    // empty list means that the page hears nothing.
    const Case cases[] = {
        {"applogin://att_status", {"appleATTStatus('1');"}},
        {"applogin://appleDeviceNotificationPermissionStatus", {"appleDeviceNotificationPermissionStatus('Denied');"}},
        {"applogin://no_such_command", {}},
        {"accountlinkage://no_such_command", {}},
        // Another scheme is the scene's business, not the login service's.
        {"vantrel://att_status", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(scriptsAfter(c.url), c.scripts);
    }
    // An unknown command is ignored quietly; it does not count as a refused message.
    EXPECT_TRUE(nonFatals.empty());
}

TEST_F(LoginManagerProtocolTest, PushPromptAnswerReachesThePageOnlyWhileItIsThere)
{
    send("applogin://PromptForPushNotifications");
    EXPECT_TRUE(view->scripts().empty()) << "nothing before the player answers";
    // The injected state is passed on to the page word for word as the callback's argument.
    push->inject("prompt_answer", {{"state", "Authorized"}});
    frames(2);
    EXPECT_EQ(view->scripts(), std::vector<std::string>{"notificationPermissionChangedCallback('Authorized');"});

    // An error instead of an answer tells the page nothing.
    view->clearRecords();
    send("applogin://PromptForPushNotifications");
    push->inject("prompt_answer", {{"error", "prompt unavailable"}});
    frames(2);
    EXPECT_TRUE(view->scripts().empty());

    // The page went away before the answer: the answer is dropped.
    send("applogin://PromptForPushNotifications");
    // Destroys the page while its prompt is still open. The answer must then notice that the page
    // is gone; using a plain reference to it would touch freed memory.
    view.reset();
    push->inject("prompt_answer", {{"state", "Denied"}});
    frames(2);
    // The new page is opened after the answer was delivered, so an empty script list shows that
    // the answer was not kept for the next page.
    view = openPage();
    EXPECT_TRUE(view->scripts().empty());
}

TEST_F(LoginManagerProtocolTest, GuestLoginRequestCompletesThroughTheEarlierCallbackAndLeavesARestart)
{
    // Starts away from SplashScene, so that arriving there further down proves that the restart
    // took place.
    rt.loadSceneNow("IntroScene");
    watch();
    link().linking = true;
    // A guest login finishes inside this send. It still reports to the callback set by watch(),
    // which means that the restart callback is put in place for completions after this one.
    send("applogin://req_login?type=guest&restart=1");
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete aos_audid"});
    EXPECT_FALSE(link().linking);
    EXPECT_EQ(laterHandler, std::vector<std::string>{"req_login"});

    // The restart callback stays for the next login, and failures go to the page.
    lm().cbLoginComplete();
    frames(1);
    EXPECT_EQ(rt.activeSceneName(), "SplashScene");
    // The text holds a quote, a line break and a backslash. In the script they become \', \n and
    // \\, so the message stays one valid string literal on one line.
    lm().cbLoginFailed("it's\nbroken\\");
    EXPECT_EQ(view->scripts(), std::vector<std::string>{"loginFailed('it\\'s\\nbroken\\\\');"});
}

TEST_F(LoginManagerProtocolTest, ProviderLoginRequestsReportTheirFailureToThePage)
{
    struct Case {
        const char* type;
        const char* failure; // what the page is told; nullptr when no login starts
    };
    // Facebook fails because the test cancels it, and Apple because no service is available. For
    // "line" no login starts, yet the failure callback is installed.
    const Case cases[] = {
        {"facebook", "user cancelled login"},
        {"apple", LoginManager::kAppleUnavailable},
        {"line", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The previous case left a failure callback that talks to the page; watch() puts the
        // recording callbacks back.
        watch();
        view->clearRecords();
        calls.clear();
        send(std::string("applogin://req_login?type=") + c.type + "&restart=0");
        if (std::string(c.type) == "facebook") {
            EXPECT_EQ(count("facebook.logInWithReadPermissions"), 1);
            fb->inject("login_cancel", {});
        }
        frames(2);
        if (c.failure) {
            EXPECT_EQ(view->scripts(), std::vector<std::string>{std::string("loginFailed('") + c.failure + "');"});
        } else {
            EXPECT_TRUE(view->scripts().empty());
            // No failure comes by itself for this type, so the callback is called by hand to see
            // where it leads.
            lm().cbLoginFailed("x");
            EXPECT_EQ(view->scripts(), std::vector<std::string>{"loginFailed('x');"}) << "installed all the same";
        }
        // Without a restart the completion callback stays as it was.
        lm().cbLoginComplete();
        // None of these logins succeeds and restart=0 was sent, so the recorder from watch() still
        // answers, with whatever account site the record holds.
        EXPECT_EQ(outcomes.back(), "complete " + Environment::loginInfo.account_site);
    }
}

// An empty type is a present argument, so the message is accepted but has no effect: linking stays
// true, both callbacks are still the recorders, and restart=1 is not applied either. "complete "
// ends in a blank because no login filled in the account site.
TEST_F(LoginManagerProtocolTest, LoginRequestWithEmptyTypeChangesNothing)
{
    watch();
    link().linking = true;
    send("applogin://req_login?type=&restart=1");
    lm().cbLoginComplete();
    lm().cbLoginFailed("e");
    EXPECT_EQ(outcomes, (std::vector<std::string>{"complete ", "failed e"}));
    EXPECT_TRUE(link().linking);
    EXPECT_TRUE(view->scripts().empty());
}

TEST_F(LoginManagerProtocolTest, AutomergeMarksTheAccountAndGoesThroughTheLoginScene)
{
    struct Case {
        const char* type;
        bool merge;
    };
    // Three account sites can be marked for a merge. The guest site "aos_audid" and an empty type
    // leave both the mark and the scene alone.
    const Case cases[] = {{"fb_asid", true}, {"apple", true}, {"line", true}, {"aos_audid", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case starts from SplashScene, so that staying there and moving to IntroScene can be
        // told apart.
        rt.loadSceneNow("SplashScene");
        watch();
        link().restart_merge = false;
        link().restart_merge_account = "";
        send(std::string("applogin://automerge?type=") + c.type);
        frames(1);
        EXPECT_EQ(link().restart_merge, c.merge);
        EXPECT_EQ(link().restart_merge_account, c.merge ? c.type : "");
        EXPECT_EQ(rt.activeSceneName(), c.merge ? "IntroScene" : "SplashScene");
        // After an accepted automerge the completion callback leads to InGameScene. Otherwise the
        // recorder from watch() is still in place and no scene change follows.
        lm().cbLoginComplete();
        frames(1);
        if (c.merge) {
            EXPECT_EQ(rt.activeSceneName(), "InGameScene");
        } else {
            EXPECT_EQ(outcomes.back(), "complete ");
        }
    }
}

// Covers commands whose argument is present but empty, which do nothing, next to the same commands
// with a value. An argument that is missing altogether is refused instead, as a later test checks.
TEST_F(LoginManagerProtocolTest, PageControlsActOnlyWithAValue)
{
    // The chosen language is kept under the key "us".
    store.setString("us", "ko");
    send("applogin://setLanguage?lang=");
    EXPECT_EQ(store.getString("us"), "ko");
    send("applogin://setLanguage?lang=ja");
    EXPECT_EQ(store.getString("us"), "ja");

    send("applogin://openurl?url=");
    send("applogin://openurl?url=https%3A%2F%2Fhelp.vantrel.example%2Ffaq");
    EXPECT_EQ(opened, std::vector<std::string>{"https://help.vantrel.example/faq"});

    send("applogin://goto_scene?scene=");
    frames(1);
    EXPECT_EQ(rt.activeSceneName(), "SplashScene");
    send("applogin://goto_scene?scene=IntroScene");
    frames(1);
    EXPECT_EQ(rt.activeSceneName(), "IntroScene");

    send("applogin://opensetting");
    EXPECT_EQ(device->actionCalls(), std::vector<std::string>{"gotoNotificationSetting"});

    view->clearRecords();
    send("applogin://cacheclear");
    send("applogin://reload");
    // Stops the test here if the count is wrong, since the next lines index into the list.
    ASSERT_EQ(view->operations().size(), 2u);
    EXPECT_EQ(view->operations()[0].name, "clean_cache");
    EXPECT_EQ(view->operations()[1].name, "reload");

    EXPECT_FALSE(quit);
    send("applogin://close");
    EXPECT_TRUE(quit);
    EXPECT_TRUE(nonFatals.empty());
}

// With a merge pending, an SDK login and a stored id, the stored values go to the page within the
// same call and no sign-in is started. The quote in tok'9 has to arrive escaped as tok\'9, or it
// would end the script's string early.
TEST_F(LoginManagerProtocolTest, FacebookLinkageAfterARestartMergeHandsOverTheKeptLogin)
{
    // The value in braces is the SDK's logged-in state.
    installFacebook({true}, true);
    store.setString("FBID", "fb-9");
    store.setString("FB_ACCESSTOKEN", "tok'9");
    store.setString("FB_OIDCTOKEN", "oidc-9");
    link().restart_merge = true;
    link().restart_merge_account = "fb_asid";
    calls.clear();
    EXPECT_EQ(scriptsAfter("accountlinkage://linkage?type=Facebook"),
              std::vector<std::string>{"accountLinkageLoginComplete('fb-9', 'fb_asid', 'tok\\'9', 'oidc-9');"});
    EXPECT_TRUE(link().linking);
    EXPECT_EQ(count("facebook.logInWithReadPermissions"), 0);
}

TEST_F(LoginManagerProtocolTest, FacebookLinkageHandsOverOnlyALoginTheSdkStillHolds)
{
    struct Case {
        const char* name;
        bool merge;
        bool sdkLoggedIn;
        const char* fbid;
    };
    // Each row takes away one of the three conditions for handing over: the SDK login, the stored
    // id, or the pending merge. Missing a single one is enough to start a sign-in.
    const Case cases[] = {
        {"the SDK lost the login", true, false, "fb-9"},
        {"no stored Facebook id", true, true, ""},
        {"no merge pending", false, true, "fb-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installFacebook({c.sdkLoggedIn}, true);
        store.setString("FBID", c.fbid);
        store.setString("FB_ACCESSTOKEN", "tok-9");
        link().restart_merge = c.merge;
        link().restart_merge_account = c.merge ? "fb_asid" : "";
        calls.clear();
        EXPECT_TRUE(scriptsAfter("accountlinkage://linkage?type=Facebook").empty()) << "nothing handed over";
        EXPECT_EQ(count("facebook.logInWithReadPermissions"), 1) << "a sign-in gathers the credentials";
        // Ends the sign-in, so that none is left open when the next case installs a new Facebook
        // service.
        fb->inject("login_cancel", {});
        frames(2);
    }
}

// A sign-in for linkage gathers credentials for the page and is not a login. The page gets fb-new,
// while the stored keys stay fb-old and tok-old and the login record stays empty; storing is left
// to link_complete.
TEST_F(LoginManagerProtocolTest, FacebookLinkageSignsInAndKeepsTheStoredKeys)
{
    store.setString("FBID", "fb-old");
    store.setString("FB_ACCESSTOKEN", "tok-old");
    send("accountlinkage://linkage?type=Facebook");
    EXPECT_TRUE(link().linking);
    // Before the SDK answers, the link state is filled from the stored keys.
    EXPECT_EQ(link().account_id, "fb-old");
    EXPECT_EQ(count("facebook.logInWithReadPermissions"), 1);
    fb->inject("login", {{"user", "fb-new"}, {"token", "tok-new"}, {"oidc", "oidc-new"}});
    frames(3);
    EXPECT_EQ(view->scripts(),
              std::vector<std::string>{"accountLinkageLoginComplete('fb-new', 'fb_asid', 'tok-new', 'oidc-new');"});
    EXPECT_EQ(store.getString("FBID"), "fb-old");
    EXPECT_EQ(store.getString("FB_ACCESSTOKEN"), "tok-old");
    EXPECT_EQ(Environment::loginInfo.account_site, "");
}

TEST_F(LoginManagerProtocolTest, AppleLinkageWithoutAMergeSignsInAndReportsFailure)
{
    // Stored credentials alone are not handed over: without a pending merge a new sign-in is
    // tried, which fails here for lack of an Apple service.
    store.setString("APPLEID", "apple-1");
    store.setString("APPLE_ACCESSTOKEN", "atok");
    store.setString("APPLE_NAME", "Kim");
    send("accountlinkage://linkage?type=Apple");
    EXPECT_EQ(link().account_id, "apple-1");
    EXPECT_EQ(link().appleUserName, "Kim");
    EXPECT_EQ(link().platform_oidc_token, "");
    EXPECT_TRUE(link().linking);
    frames(2);
    EXPECT_EQ(view->scripts(),
              std::vector<std::string>{std::string("loginFailed('") + LoginManager::kAppleUnavailable + "');"});

    // With a merge pending the stored credentials go to the page at once.
    link().restart_merge = true;
    // The fourth argument is the OIDC token, which is empty for Apple, so the page gets '' and the
    // argument count stays the same.
    EXPECT_EQ(scriptsAfter("accountlinkage://linkage?type=Apple"),
              std::vector<std::string>{"accountLinkageLoginComplete('apple-1', 'apple', 'atok', '');"});
}

TEST_F(LoginManagerProtocolTest, LinkageOfAnUnknownTypeOnlyInstallsTheFailureCallback)
{
    watch();
    // Linkage types are matched with their capital letter, "Facebook" and "Apple", unlike the
    // lower-case types of req_login. The lower-case name is therefore an unknown type here.
    send("accountlinkage://linkage?type=facebook");
    EXPECT_FALSE(link().linking);
    EXPECT_EQ(count("facebook.logInWithReadPermissions"), 0);
    // The recorder still answers, so the completion callback was not replaced.
    lm().cbLoginComplete();
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete "});
    lm().cbLoginFailed("nope");
    EXPECT_EQ(view->scripts(), std::vector<std::string>{"loginFailed('nope');"});

    // An empty type stops before anything.
    watch();
    send("accountlinkage://linkage?type=");
    lm().cbLoginFailed("kept");
    EXPECT_EQ(outcomes.back(), "failed kept");
}

TEST_F(LoginManagerProtocolTest, LinkCompleteStoresTheGatheredCredentialsAndClearsTheMerge)
{
    struct Case {
        const char* site;
        std::map<std::string, std::string> stored; // keys written
        const char* loginSite;                    // LoginInfo afterwards
        bool mergeCleared;
    };
    // "line" writes no keys and fills no record but still ends the merge. An empty site does
    // nothing at all, so the merge stays pending.
    const Case cases[] = {
        {"fb_asid", {{"FBID", "id-1"}, {"FB_ACCESSTOKEN", "tok-1"}, {"FB_OIDCTOKEN", "oidc-1"}}, "fb_asid", true},
        {"apple", {{"APPLEID", "id-1"}, {"APPLE_ACCESSTOKEN", "tok-1"}, {"APPLE_NAME", "Lee"}}, "apple", true},
        {"line", {}, "", true},
        {"", {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        for (const auto& entry : store.entries())
            store.deleteKey(entry.key);
        Environment::loginInfo = {};
        // Filled by position: a change in the member order of LinkTempInfo would silently change
        // what this test sets up.
        link() = LinkTempInfo{"id-1", "", "", "tok-1", "oidc-1", "Lee", true, true, "fb_asid"};
        send(std::string("accountlinkage://link_complete?account_site=") + c.site);
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(store.getString(key), value) << key;
        // The two id keys stand for their sites: the id of a site that was not linked must not
        // appear.
        for (const char* key : {"FBID", "APPLEID"}) {
            if (!c.stored.contains(key)) {
                EXPECT_FALSE(store.hasKey(key)) << key;
            }
        }
        EXPECT_EQ(Environment::loginInfo.account_site, c.loginSite);
        EXPECT_EQ(link().restart_merge, !c.mergeCleared);
        EXPECT_EQ(link().restart_merge_account, c.mergeCleared ? "" : "fb_asid");
        EXPECT_TRUE(link().linking) << "linking keeps its value";
    }
}

TEST_F(LoginManagerProtocolTest, AppleLinkCompleteDuringAFacebookMergeKeepsTheFacebookLogin)
{
    // The merge is cleared only after the login record is filled, so the Facebook account
    // marked for the merge is not cleared away by the Apple login.
    installFacebook({true}, true);
    store.setString("FBID", "fb-9");
    store.setString("FB_ACCESSTOKEN", "tok-9");
    store.setString("FB_OIDCTOKEN", "oidc-9");
    // Apple credentials are linked while Facebook is the account marked for the merge.
    link() = LinkTempInfo{"apple-1", "", "", "atok", "", "Lee", true, true, "fb_asid"};
    calls.clear();
    send("accountlinkage://link_complete?account_site=apple");
    EXPECT_EQ(Environment::loginInfo.account_site, "apple");
    EXPECT_EQ(Environment::loginInfo.platform_token, "atok");
    EXPECT_EQ(store.getString("APPLEID"), "apple-1");
    EXPECT_EQ(store.getString("FBID"), "fb-9");
    EXPECT_EQ(store.getString("FB_ACCESSTOKEN"), "tok-9");
    EXPECT_EQ(store.getString("FB_OIDCTOKEN"), "oidc-9");
    // Clearing the Facebook keys goes together with a logout, so a logout here would be a second
    // sign of the wrong order.
    EXPECT_EQ(count("facebook.logOut"), 0);
    EXPECT_FALSE(link().restart_merge);
    EXPECT_EQ(link().restart_merge_account, "");
}

TEST_F(LoginManagerProtocolTest, LinkCancelDropsTheCredentialsAndEmptiesTheCompletion)
{
    struct Case {
        const char* site;
        std::vector<std::string> deleted;
        bool logout;
    };
    // Each site loses its own three keys and no others. An empty site deletes nothing.
    const Case cases[] = {
        {"fb_asid", {"FBID", "FB_ACCESSTOKEN", "FB_OIDCTOKEN"}, true},
        {"apple", {"APPLEID", "APPLE_ACCESSTOKEN", "APPLE_NAME"}, false},
        {"", {}, false},
    };
    const std::vector<std::string> all = {"FBID", "FB_ACCESSTOKEN", "FB_OIDCTOKEN", "APPLEID", "APPLE_ACCESSTOKEN",
                                          "APPLE_NAME"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        for (const std::string& key : all)
            store.setString(key, "v");
        watch();
        calls.clear();
        link().restart_merge = true;
        // The marked account differs from the cancelled site in the Facebook case, yet the merge
        // is cleared in all three rows. An empty site ends the merge here too, whereas
        // link_complete with an empty site keeps it.
        link().restart_merge_account = "apple";
        send(std::string("accountlinkage://link_cancel?account_site=") + c.site);
        for (const std::string& key : all) {
            bool gone = std::find(c.deleted.begin(), c.deleted.end(), key) != c.deleted.end();
            EXPECT_EQ(store.hasKey(key), !gone) << key;
        }
        // The Facebook logout is made although the SDK reports no logged-in player.
        EXPECT_EQ(count("facebook.logOut"), c.logout ? 1 : 0);
        EXPECT_FALSE(link().restart_merge);
        EXPECT_EQ(link().restart_merge_account, "");
        // Cancelling leaves an empty function, so code that calls it has to test it first; watch()
        // installs a new one for the next case.
        EXPECT_FALSE(lm().cbLoginComplete);
    }
}

TEST_F(LoginManagerProtocolTest, LanguageThatIsNoTagIsTakenAsAbsentAndRecorded)
{
    struct Case {
        std::string sent; // as the page encodes it
        bool taken;
    };
    // A tag may have up to 35 characters: 35 are taken and 36 are refused. The value is judged
    // after decoding, so "ko%26x%3D1" is seen as "ko&x=1" and refused for its "&".
    const Case cases[] = {
        {"zh-TW", true},
        {"en_US", true},
        {"x", true},
        {std::string(35, 'a'), true},
        {std::string(36, 'a'), false},
        {std::string(9000, 'a'), false}, // every later login page address would be refused (414)
        {"ko%26x%3D1", false},           // "&" would split the address
        {"ko%23top", false},             // "#" would cut it
        {"ko+KR", false},
        {"ko%2FKR", false},
        {"%ED%95%9C", false},            // a letter, but not one a tag is made of
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, so that the 9000-character case does not flood the test output.
        SCOPED_TRACE(c.sent.substr(0, 40));
        store.setString("us", "ko");
        laterHandler.clear();
        nonFatals.clear();
        send("applogin://setLanguage?lang=" + c.sent);
        if (c.taken) {
            // Comparing with the sent text works because none of the accepted values contains an
            // encoded character.
            EXPECT_EQ(store.getString("us"), c.sent);
            EXPECT_EQ(laterHandler, std::vector<std::string>{"setLanguage"});
            EXPECT_TRUE(nonFatals.empty());
        } else {
            EXPECT_EQ(store.getString("us"), "ko");
            EXPECT_TRUE(laterHandler.empty()) << "handlers after the service do not see the message";
            ASSERT_EQ(nonFatals.size(), 1u);
            EXPECT_NE(nonFatals[0].find("\"lang\""), std::string::npos) << nonFatals[0];
            EXPECT_EQ(nonFatals[0].find("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), std::string::npos) << "the value stays out";
        }
        EXPECT_TRUE(view->scripts().empty());
        // A refused message must not block the ones after it.
        send("applogin://att_status");
        EXPECT_EQ(view->scripts(), std::vector<std::string>{"appleATTStatus('1');"});
        view->clearRecords();
    }
}

TEST_F(LoginManagerProtocolTest, AbsentArgumentEndsTheMessageAndTheNextOneWorks)
{
    // The first two rows each lack one of the two arguments that req_login needs: restart in the
    // first, type in the second. The other rows lack their single argument.
    const char* urls[] = {
        "applogin://req_login?type=guest",
        "applogin://req_login?restart=1",
        "applogin://automerge",
        "applogin://setLanguage",
        "applogin://goto_scene",
        "applogin://openurl",
        "accountlinkage://linkage",
        "accountlinkage://link_complete",
        "accountlinkage://link_cancel",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        watch();
        laterHandler.clear();
        nonFatals.clear();
        // Set so that a command which changed the merge state before reading its arguments would
        // be noticed, above all link_complete and link_cancel, which normally clear it.
        link().restart_merge = true;
        send(url);
        EXPECT_TRUE(laterHandler.empty()) << "handlers after the service do not see the message";
        EXPECT_EQ(nonFatals.size(), 1u);
        EXPECT_TRUE(outcomes.empty()) << "no login was made";
        EXPECT_TRUE(link().restart_merge);
        EXPECT_TRUE(view->scripts().empty());

        // The next message passes through both handlers and is answered, so the refusal ended with
        // the one message.
        send("applogin://att_status");
        EXPECT_EQ(laterHandler, std::vector<std::string>{"att_status"});
        EXPECT_EQ(view->scripts(), std::vector<std::string>{"appleATTStatus('1');"});
        view->clearRecords();
    }
}

} // namespace
} // namespace vantrel::testing
