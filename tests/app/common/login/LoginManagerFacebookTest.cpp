/*
 * Drives LoginManager through its Facebook paths: starting the SDK, interactive login and linking,
 * the wait for an access token, silent login by token refresh, logout, and running with no SDK.
 * Unlike the Apple fake, this sandbox delivers an injected answer inside inject(), so many checks
 * follow it without a frame; frames are run where time or a deferred report matters. Results are
 * read from the recorded outcomes, the stored keys, Environment::loginInfo and linkTempInfo.
 */
#include "app/common/login/LoginFixture.hpp"
#include "support/RefusingPrefStore.hpp"

namespace vantrel::testing {
namespace {

using LoginFacebookTest = LoginFixture;

// An SDK that never comes up: its start finishes, but it reports itself not initialised.
struct NeverUpFacebookSdk final : sdk::FacebookSdk {
    // Holds the completion handler so the test decides when the start finishes by calling it.
    InitHandler onInit;

protected:
    void initImpl(InitHandler onInitComplete, HideHandler) override { onInit = std::move(onInitComplete); }
    // Stays false after onInit has run, which is what sends LoginManager down its failed-start
    // path.
    bool isInitializedImpl() const override { return false; }
    bool isLoggedInImpl() const override { return false; }
    std::optional<sdk::FacebookAccessToken> currentAccessTokenImpl() const override { return std::nullopt; }
    void logInImpl(const std::vector<std::string>&, LoginHandler) override {}
    void logOutImpl() override {}
    void refreshImpl(RefreshHandler) override {}
    void graphGetImpl(const std::string&, GraphHandler) override {}
    void shareLinkImpl(const sdk::FacebookShareContent&, DialogHandler) override {}
    void friendFinderImpl(DialogHandler) override {}
    void activateAppImpl() override {}
    void logAppEventImpl(const std::string&, double, const sdk::FacebookEventParams&) override {}
    void logPurchaseImpl(double, const std::string&, const sdk::FacebookEventParams&) override {}
};

TEST_F(LoginFacebookTest, LoginStartWaitsForTheSdkThenActivatesAndDecides)
{
    // Installed but not started, so LoginStart() has to start it; the fixture's own sandbox is
    // already up.
    installFacebook({}, false);
    watch();
    lm().LoginStart();
    EXPECT_TRUE(called("facebook.init"));
    frames(30);
    EXPECT_TRUE(outcomes.empty()) << "the decision waits for the SDK";
    ASSERT_TRUE(fb->inject("init_done", {}));
    ASSERT_FALSE(fb->eventLog().empty());
    // Activation must be the first event logged once the SDK is up.
    EXPECT_EQ(fb->eventLog()[0]["event"], "activateApp");
    EXPECT_EQ(outcomes, std::vector<std::string>{"login page"});

    calls.clear();
    // With the SDK up the decision is made inside the call, which adds the second "login page"
    // without a frame.
    lm().LoginStart();
    EXPECT_FALSE(called("facebook.init")) << "an SDK that is up is not started again";
    EXPECT_EQ(outcomes, (std::vector<std::string>{"login page", "login page"}));
}

TEST_F(LoginFacebookTest, FailedSdkStartShowsTheErrorPopupAndStillLogsInSilently)
{
    auto neverUp = std::make_unique<NeverUpFacebookSdk>();
    NeverUpFacebookSdk* sdk = neverUp.get();
    sdk::setFacebook(std::move(neverUp));
    // A known user with a UID and no Facebook or Apple account is logged in silently as a guest,
    // reported as "aos_audid".
    store.setInt("EXIST_USER", 1);
    store.setString("UID", "u1");
    watch();
    lm().LoginStart();
    ASSERT_TRUE(sdk->onInit);
    sdk->onInit();
    EXPECT_EQ(topPopupText(), "Failed init the facebook SDK");
    EXPECT_EQ(PopupManager::Instance().topPopup()->txtBtnOK->text(), "CONFIRM");
    EXPECT_FALSE(called("facebook.activateApp"));
    // The guest login completes while the popup is still open; it does not wait for the
    // confirmation.
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete aos_audid"});
}

TEST_F(LoginFacebookTest, FailedSdkStartPopupReturnsToTheSplashUnlessAlreadyThere)
{
    struct Case {
        const char* activeScene;
        const char* afterConfirm;
        bool reloaded;
    };
    for (Case c : {Case{"SplashScene", "SplashScene", false}, Case{"IntroScene", "SplashScene", true}}) {
        SCOPED_TRACE(c.activeScene);
        rt.loadSceneNow(c.activeScene);
        // Counting starts after the scene set up for the case has been loaded, so that load is not
        // mistaken for a return to the splash.
        int splashLoads = 0;
        auto subscription = rt.sceneLoaded.subscribe([&](const std::string& name) {
            if (name == "SplashScene")
                ++splashLoads;
        });
        sdk::setFacebook(std::make_unique<NeverUpFacebookSdk>());
        // Called directly, as if the SDK had just finished starting, to reach the popup without
        // going through LoginStart().
        lm().InitCallBack();
        PopupCommon* popup = PopupManager::Instance().topPopup();
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(popup->txtDesc->text(), "Failed init the facebook SDK");
        popup->btnOK->click();
        // Gives a scene change requested by the click time to take effect before the active scene
        // is read.
        frames(2);
        EXPECT_EQ(rt.activeSceneName(), c.afterConfirm);
        EXPECT_EQ(splashLoads > 0, c.reloaded);
        // The subscriber refers to splashLoads, a local of this pass, so it must be gone before
        // the pass ends.
        rt.sceneLoaded.unsubscribe(subscription);
    }
}

// Runs the same Facebook answer twice. A normal login replaces the stored Apple account and the
// login record; a linkage touches neither and only fills linkTempInfo.
TEST_F(LoginFacebookTest, InteractiveLoginStoresTheCredentialsOrGathersThemForALinkage)
{
    for (bool linking : {false, true}) {
        SCOPED_TRACE(linking ? "linking" : "normal login");
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        // A new sandbox for each pass, so the login made in the first one is not still active in
        // the second.
        installFacebook({}, true);
        store.setString("APPLEID", "a1");
        Environment::loginInfo = LoginInfo{"apple", "device-1", "apple-token", ""};
        lm().linkTempInfo = LinkTempInfo{};
        lm().linkTempInfo.linking = linking;
        outcomes.clear();
        watch();

        lm().OnClickFacebookLogin();
        // The flag is up from the click until the SDK answers. The pause and resume handling
        // depends on it.
        EXPECT_TRUE(lm().loginDialogShow);
        EXPECT_EQ(lastArgs["facebook.logInWithReadPermissions"]["permissions"],
            nlohmann::json({"gaming_profile", "user_friends", "gaming_user_picture"}));
        frames(3);
        EXPECT_TRUE(outcomes.empty());
        ASSERT_TRUE(fb->inject("login", {{"user", "100"}, {"token", "EAAx"}, {"oidc", "oidc-1"}}));
        EXPECT_FALSE(lm().loginDialogShow);

        if (linking) {
            // The completion names the account already in use, not the Facebook account being
            // linked.
            EXPECT_EQ(outcomes, std::vector<std::string>{"complete apple"});
            EXPECT_EQ(lm().linkTempInfo.account_id, "100");
            EXPECT_EQ(lm().linkTempInfo.platform_token, "EAAx");
            EXPECT_EQ(lm().linkTempInfo.platform_oidc_token, "oidc-1");
            EXPECT_FALSE(store.hasKey("FBID"));
            EXPECT_FALSE(store.hasKey("FB_ACCESSTOKEN"));
            EXPECT_TRUE(store.hasKey("APPLEID")) << "a linkage leaves the stored account alone";
            EXPECT_EQ(Environment::loginInfo, (LoginInfo{"apple", "device-1", "apple-token", ""}));
        } else {
            EXPECT_EQ(outcomes, std::vector<std::string>{"complete fb_asid"});
            EXPECT_EQ(store.getString("FBID"), "100");
            EXPECT_EQ(store.getString("FB_ACCESSTOKEN"), "EAAx");
            EXPECT_EQ(store.getString("FB_OIDCTOKEN"), "oidc-1");
            EXPECT_FALSE(store.hasKey("APPLEID")) << "a Facebook login clears the Apple account";
            EXPECT_EQ(Environment::loginInfo, (LoginInfo{"fb_asid", "device-1", "EAAx", "oidc-1"}));
            EXPECT_EQ(lm().linkTempInfo.account_id, "");
        }
    }
}

// Whichever step is refused, writing a credential or removing the old account, the login must end
// as a single failure with the refusal recorded once.
TEST_F(LoginFacebookTest, LoginThatCannotBeStoredFailsAndIsRecorded)
{
    // Writing the credentials, or clearing the Apple account they replace.
    for (const char* refused : {"FBID", "FB_OIDCTOKEN", "APPLEID"}) {
        SCOPED_TRACE(refused);
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        store.setString("APPLEID", "a1");
        testsupport::RefusingPrefStore refusing(store, {refused});
        engine::setPrefs(&refusing);
        outcomes.clear();
        nonFatals.clear();
        watch();
        lm().OnClickFacebookLogin();
        ASSERT_TRUE(fb->inject("login", {{"user", "100"}, {"token", "EAAx"}, {"oidc", "oidc-1"}}));
        // Extra frames would bring out a second report arriving late.
        frames(2);
        // Puts the real store back while the refusing one still exists, since it is destroyed at
        // the end of the pass.
        engine::setPrefs(&store);
        EXPECT_EQ(outcomes, std::vector<std::string>{std::string("failed ") + LoginManager::kLoginNotStored});
        EXPECT_EQ(nonFatals, std::vector<std::string>{testsupport::RefusingPrefStore::kRefusal});
    }
}

// The key is written empty instead of being skipped, so an OIDC token from an earlier login cannot
// remain beside the new access token.
TEST_F(LoginFacebookTest, LoginWithoutAuthenticationTokenStoresAnEmptyOne)
{
    watch();
    lm().OnClickFacebookLogin();
    fb->inject("login", {{"user", "100"}, {"token", "EAAx"}});
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete fb_asid"});
    EXPECT_TRUE(store.hasKey("FB_OIDCTOKEN"));
    EXPECT_EQ(store.getString("FB_OIDCTOKEN"), "");
}

TEST_F(LoginFacebookTest, FailedOrCancelledLoginReportsItsText)
{
    struct Case {
        const char* event;
        nlohmann::json fields;
        const char* expected;
    };
    // An error passes on the SDK's text. A cancel carries none and gets the same fixed text as a
    // cancelled Apple sign-in.
    const Case cases[] = {
        {"login_error", {{"error", "network down"}}, "failed network down"},
        {"login_cancel", nlohmann::json::object(), "failed user cancelled login"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        outcomes.clear();
        watch();
        lm().OnClickFacebookLogin();
        ASSERT_TRUE(fb->inject(c.event, c.fields));
        frames(2);
        EXPECT_EQ(outcomes, std::vector<std::string>{c.expected});
        EXPECT_FALSE(lm().loginDialogShow);
        EXPECT_FALSE(store.hasKey("FBID"));
    }
}

TEST_F(LoginFacebookTest, LoginWithoutAnAccessTokenWaitsAndThenGivesUp)
{
    struct Case {
        const char* name;
        bool alreadyLoggedIn;
        const char* event;
        nlohmann::json fields;
    };
    // In the second case the dialog is cancelled but the SDK still counts as logged in, so it is
    // handled as a login lacking its token and not as a cancel.
    const Case cases[] = {
        {"empty token text", false, "login", {{"user", "100"}, {"token", ""}}},
        {"closed while an earlier login stays", true, "login_cancel", nlohmann::json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        installFacebook(sdk::FacebookDeviceFacts{.loggedIn = c.alreadyLoggedIn}, true);
        outcomes.clear();
        watch();
        lm().OnClickFacebookLogin();
        ASSERT_TRUE(fb->inject(c.event, c.fields));
        // Frames are 1/60 s, so this stops half a second short of the limit and the next 60 end
        // half a second past it. A limit of 5 seconds would give 270 frames, then 330 in total.
        frames(int(LoginManager::kAccessTokenWaitSeconds * 60) - 30);
        EXPECT_TRUE(outcomes.empty()) << "still waiting for a token";
        frames(60);
        EXPECT_EQ(outcomes, std::vector<std::string>{"failed no access token"});
        EXPECT_FALSE(store.hasKey("FBID"));
        EXPECT_FALSE(store.hasKey("FB_ACCESSTOKEN"));
        // Ten more seconds, to show that the wait has ended and does not fail again.
        frames(600);
        EXPECT_EQ(outcomes.size(), 1u) << "reported once";
    }
}

TEST_F(LoginFacebookTest, TokenRefreshCompletesTheSilentLoginAsFacebook)
{
    installFacebook(sdk::FacebookDeviceFacts{.loggedIn = true}, true);
    // Taken from the sandbox's own token, so the stored account and the SDK's account agree.
    store.setString("FBID", fb->currentAccessToken()->userId);
    store.setString("FB_ACCESSTOKEN", "stale");
    store.setString("APPLEID", "a1");
    watch();
    lm().autoLogin();
    // The silent login must not complete with the stale token while the refresh is still open.
    frames(10);
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(fb->inject("refresh", {}));
    // Read only after the refresh, because the sandbox issues a new token text when it answers.
    std::string renewed = fb->currentAccessToken()->tokenString;
    EXPECT_NE(renewed, "stale");
    EXPECT_EQ(store.getString("FB_ACCESSTOKEN"), renewed);
    EXPECT_EQ(Environment::loginInfo.account_site, "fb_asid");
    EXPECT_EQ(Environment::loginInfo.platform_token, renewed);
    EXPECT_FALSE(store.hasKey("APPLEID"));
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete fb_asid"});
}

// A failed refresh does not end the login: the stored token is neither erased nor replaced, and
// the login completes with it.
TEST_F(LoginFacebookTest, RefreshWithoutATokenKeepsTheStoredOne)
{
    installFacebook(sdk::FacebookDeviceFacts{.loggedIn = true}, true);
    store.setString("FB_ACCESSTOKEN", "kept");
    watch();
    lm().RefreshCallback(sdk::FacebookRefreshResult{"expired", std::nullopt});
    EXPECT_EQ(store.getString("FB_ACCESSTOKEN"), "kept");
    EXPECT_EQ(Environment::loginInfo.platform_token, "kept");
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete fb_asid"});
}

TEST_F(LoginFacebookTest, RefreshThatFindsNoLoginShowsTheLoginPage)
{
    installFacebook(sdk::FacebookDeviceFacts{.loggedIn = true}, true);
    store.setString("FBID", "f1");
    watch();
    lm().autoLogin();
    // The SDK loses its login between the refresh request and its answer, so the login state has
    // to be checked when the answer arrives, not only when autoLogin() asks.
    fb->logOut();
    ASSERT_TRUE(fb->inject("refresh", {}));
    EXPECT_EQ(outcomes, std::vector<std::string>{"login page"});
}

TEST_F(LoginFacebookTest, FailingCompletionAfterRefreshFallsBackToAGuestLogin)
{
    installFacebook(sdk::FacebookDeviceFacts{.loggedIn = true}, true);
    store.setString("FBID", "f1");
    watch();
    std::vector<std::string> completions;
    // Replaces the callback from watch(), so it must be set after it. Only the first call throws;
    // the guest login that follows can then complete.
    lm().cbLoginComplete = [&] {
        completions.push_back(Environment::loginInfo.account_site);
        if (completions.size() == 1)
            throw std::runtime_error("scene failed");
    };
    lm().autoLogin();
    // The exception must not escape through the SDK callback. The order is a completion as
    // "fb_asid" that throws, then a second one as "aos_audid".
    ASSERT_TRUE(fb->inject("refresh", {}));
    EXPECT_EQ(completions, (std::vector<std::string>{"fb_asid", "aos_audid"}));
    EXPECT_FALSE(store.hasKey("FBID")) << "the guest login clears the Facebook account";
}

TEST_F(LoginFacebookTest, SdkDialogHoldsGameTimeAndAResumeWithItOpenReportsAnEmptyFailure)
{
    installFacebook({}, false);
    watch();
    // The start has to go through LoginStart(), because installFacebook() starts the SDK with
    // empty handlers and LoginManager would not hear of the dialog covering the app.
    lm().LoginStart();
    fb->inject("init_done", {});
    // Drops the "login page" that the start itself reported.
    outcomes.clear();

    lm().OnClickFacebookLogin();
    frames(2);
    EXPECT_EQ(rt.time().timeScale, 0.0) << "the SDK covers the app";
    // Returning to the app with the dialog still open counts as a failure with no text and sets
    // game time running again.
    rt.setPaused(true);
    rt.setPaused(false);
    EXPECT_EQ(outcomes, std::vector<std::string>{"failed "});
    EXPECT_EQ(rt.time().timeScale, 1.0);
    // The resume does not lower the flag, as the SDK has still not answered.
    EXPECT_TRUE(lm().loginDialogShow);

    ASSERT_TRUE(fb->inject("login", {{"user", "100"}, {"token", "EAAx"}}));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"failed ", "complete fb_asid"})) << "a late result still counts";
    EXPECT_EQ(rt.time().timeScale, 1.0);
}

// Logging out ends only the SDK's session. The stored FBID and the login record stay as they were.
TEST_F(LoginFacebookTest, LogoutLeavesTheStoredAccountAndTheRecord)
{
    installFacebook(sdk::FacebookDeviceFacts{.loggedIn = true}, true);
    store.setString("FBID", "f1");
    Environment::loginInfo = LoginInfo{"fb_asid", "device-1", "t", "o"};
    lm().OnClickFacebookLogout();
    EXPECT_FALSE(fb->isLoggedIn());
    EXPECT_EQ(store.getString("FBID"), "f1");
    EXPECT_EQ(Environment::loginInfo, (LoginInfo{"fb_asid", "device-1", "t", "o"}));
}

TEST_F(LoginFacebookTest, LoginWithoutAnSdkFailsOnALaterFrame)
{
    sdk::setFacebook(nullptr);
    watch();
    lm().OnClickFacebookLogin();
    EXPECT_TRUE(outcomes.empty()) << "not inside the call";
    frames(2);
    ASSERT_EQ(outcomes.size(), 1u);
    // Only the prefix is checked, so the wording of the failure is left open.
    EXPECT_TRUE(outcomes[0].starts_with("failed "));
    // The flag must not stay up when no dialog could open, or a later resume would be taken for a
    // return from one.
    EXPECT_FALSE(lm().loginDialogShow);
}

} // namespace
} // namespace vantrel::testing
