/*
 * Drives LoginManager through its Apple paths: interactive sign-in, linking, the silent check of a
 * stored account, revocation, and running with no Apple service. Most tests install the fake,
 * start a flow, inject an answer and run a frame to deliver it, then compare the recorded
 * outcomes, the stored keys and Environment::loginInfo. LoginManager is one shared instance, so
 * tests that loop over cases reset the state that would otherwise carry over.
 */
#include "app/common/login/FakeAppleSdk.hpp"
#include "app/common/login/LoginFixture.hpp"
#include "support/RefusingPrefStore.hpp"

namespace vantrel::testing {
namespace {

// The pointer stays null until installApple() runs, so tests of a device without the service
// simply never call it.
struct LoginAppleTest : LoginFixture {
    FakeAppleSdk* apple = nullptr;

    // Ownership goes to sdk::setApple(); the raw pointer is kept only to drive the fake and is
    // valid until another service, or none, is set.
    void installApple()
    {
        auto fake = std::make_unique<FakeAppleSdk>();
        apple = fake.get();
        sdk::setApple(std::move(fake));
    }
};

TEST_F(LoginAppleTest, SignInStoresTheCredentialAndCompletesAsApple)
{
    installApple();
    // The sandbox is found under the name its constructor passes on, and it must be the same
    // object the test holds.
    ASSERT_EQ(sdk::findSandbox("apple"), apple);
    store.setString("FBID", "f1");
    watch();
    lm().OnClickSignInWithApple(false);
    ASSERT_TRUE(apple->loginPending());
    // Exactly these two options are requested, with nonce and state left empty.
    EXPECT_EQ(unsigned(apple->lastLoginArgs().options),
        unsigned(sdk::AppleLoginOption::IncludeFullName | sdk::AppleLoginOption::IncludeEmail));
    EXPECT_EQ(apple->lastLoginArgs().nonce, "");
    EXPECT_EQ(apple->lastLoginArgs().state, "");

    ASSERT_TRUE(apple->inject("credential", {{"user", "001.abc"}, {"token", "eyJ.id.token"}, {"given", "Jane"}, {"family", "Doe"}}));
    EXPECT_TRUE(outcomes.empty()) << "results arrive only through the per-frame pumping";
    frames(1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete apple"});
    EXPECT_EQ(store.getString("AppleUserId"), "001.abc");
    EXPECT_EQ(store.getString("APPLEID"), "001.abc");
    EXPECT_EQ(store.getString("APPLE_ACCESSTOKEN"), "eyJ.id.token");
    EXPECT_EQ(store.getString("APPLE_NAME"), "JaneDoe");
    EXPECT_FALSE(store.hasKey("FBID")) << "an Apple login clears the Facebook account";
    // The identity token becomes the platform token. The last value, where a Facebook login puts
    // its OIDC token, stays empty.
    EXPECT_EQ(Environment::loginInfo, (LoginInfo{"apple", "device-1", "eyJ.id.token", ""}));
}

// A sign-in whose result cannot be saved must end as one failure, never as a completion, and the
// store's refusal must reach the crash reporter once.
TEST_F(LoginAppleTest, SignInThatCannotBeStoredFailsAndIsRecorded)
{
    installApple();
    struct Case {
        const char* refused;
        bool linking;
    };
    // Its own key, the account's keys, the Facebook account it replaces; a linkage as well.
    const Case cases[] = {{"AppleUserId", false}, {"APPLE_NAME", false}, {"FBID", false}, {"AppleUserId", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.refused) + (c.linking ? " linking" : ""));
        // Each case starts from a fresh store holding only the Facebook account, so keys written
        // by the previous case cannot hide a missing write.
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        store.setString("FBID", "f1");
        testsupport::RefusingPrefStore refusing(store, {c.refused});
        engine::setPrefs(&refusing);
        lm().linkTempInfo = LinkTempInfo{};
        lm().linkTempInfo.linking = c.linking;
        outcomes.clear();
        nonFatals.clear();
        watch();
        lm().OnClickSignInWithApple(false);
        ASSERT_TRUE(apple->inject("credential", {{"user", "001.abc"}, {"token", "eyJ"}, {"given", "Jane"}}));
        frames(1);
        // The real store goes back before the refusing one, a local of this pass, is destroyed.
        engine::setPrefs(&store);
        EXPECT_EQ(outcomes, std::vector<std::string>{std::string("failed ") + LoginManager::kLoginNotStored});
        EXPECT_EQ(nonFatals, std::vector<std::string>{testsupport::RefusingPrefStore::kRefusal});
    }
    // The last case leaves linking switched on in the shared LoginManager, so it is cleared here.
    lm().linkTempInfo = LinkTempInfo{};
}

// Forgetting a revoked user means removing AppleUserId, which the store refuses here. The check
// must still reach the login page instead of stopping at the error.
TEST_F(LoginAppleTest, AppleUserThatCannotBeForgottenStillEndsTheCheckAndIsRecorded)
{
    installApple();
    store.setString("APPLEID", "001.abc");
    store.setString("AppleUserId", "001.abc");
    testsupport::RefusingPrefStore refusing(store, {"AppleUserId"});
    engine::setPrefs(&refusing);
    watch();
    lm().autoLogin();
    ASSERT_TRUE(apple->inject("state", {{"state", int(sdk::AppleCredentialState::Revoked)}}));
    frames(1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"login page"});
    // The revocation notice has no flow waiting on it, but it must not take the frame down.
    ASSERT_TRUE(apple->inject("revoked", {}));
    frames(1);
    engine::setPrefs(&store);
    // Two refusals are expected, one from the credential check and one from the revocation notice.
    EXPECT_EQ(nonFatals, (std::vector<std::string>{testsupport::RefusingPrefStore::kRefusal,
                                                   testsupport::RefusingPrefStore::kRefusal}));
    EXPECT_TRUE(store.hasKey("AppleUserId"));
}

TEST_F(LoginAppleTest, DisplayNameJoinsGivenAndFamilyNamesWithNothingBetween)
{
    installApple();
    struct Case {
        nlohmann::json names;
        const char* expected;
    };
    // The store is not reset between cases, so each sign-in has to overwrite the last name: the
    // fourth must leave "Doe", not the "Jane" of the third.
    const Case cases[] = {
        {nlohmann::json::object(), ""},
        {{{"given", "Jane"}, {"family", "Doe"}}, "JaneDoe"},
        {{{"given", "Jane"}}, "Jane"},
        {{{"family", "Doe"}}, "Doe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.dump());
        lm().OnClickSignInWithApple(true);
        nlohmann::json fields = c.names;
        fields["user"] = "u";
        ASSERT_TRUE(apple->inject("credential", fields));
        frames(1);
        // Matters for the first case, where no name is given: the key must be written even though
        // its value is empty.
        EXPECT_TRUE(store.hasKey("APPLE_NAME"));
        EXPECT_EQ(store.getString("APPLE_NAME"), c.expected);
    }
}

// While linking, the Apple account is only gathered in linkTempInfo for the linkage. The stored
// Facebook account and the login record must survive, or the player would change accounts by
// linking one.
TEST_F(LoginAppleTest, SignInWhileLinkingOnlyWritesAppleUserId)
{
    installApple();
    Environment::loginInfo = LoginInfo{"fb_asid", "device-1", "EAAx", "o"};
    store.setString("FBID", "f1");
    lm().linkTempInfo.linking = true;
    watch();
    lm().OnClickSignInWithApple(false);
    apple->inject("credential", {{"user", "001.abc"}, {"token", "tok"}, {"given", "Jane"}});
    frames(1);
    // The site comes from loginInfo, so "fb_asid" shows that the completion ran with the original
    // login still in place.
    EXPECT_EQ(outcomes, std::vector<std::string>{"complete fb_asid"});
    EXPECT_EQ(store.getString("AppleUserId"), "001.abc");
    EXPECT_FALSE(store.hasKey("APPLEID"));
    EXPECT_FALSE(store.hasKey("APPLE_ACCESSTOKEN"));
    EXPECT_EQ(store.getString("FBID"), "f1");
    EXPECT_EQ(lm().linkTempInfo.account_id, "001.abc");
    EXPECT_EQ(lm().linkTempInfo.platform_token, "tok");
    EXPECT_EQ(lm().linkTempInfo.appleUserName, "Jane");
    EXPECT_EQ(Environment::loginInfo, (LoginInfo{"fb_asid", "device-1", "EAAx", "o"}));
}

TEST_F(LoginAppleTest, SignInErrorsReportCancelAsCancelledAndOthersByTheirText)
{
    installApple();
    struct Case {
        int code;
        const char* text;
        const char* expected;
    };
    // Code 1001 is replaced by a fixed text and its own text is dropped; other codes pass theirs
    // through. An empty text leaves only the prefix that watch() adds, hence "failed ".
    const Case cases[] = {
        {1001, "The user canceled.", "failed user cancelled login"},
        {1004, "Authorization failed.", "failed Authorization failed."},
        {1000, "", "failed "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        outcomes.clear();
        watch();
        lm().OnClickSignInWithApple(false);
        ASSERT_TRUE(apple->inject("login_error", {{"code", c.code}, {"text", c.text}}));
        frames(1);
        EXPECT_EQ(outcomes, std::vector<std::string>{c.expected});
    }
    EXPECT_FALSE(store.hasKey("AppleUserId"));
}

// A success without an Apple ID reports neither completion nor failure and stores nothing.
TEST_F(LoginAppleTest, OtherCredentialKindsAreIgnored)
{
    installApple();
    watch();
    lm().OnClickSignInWithApple(false);
    ASSERT_TRUE(apple->inject("other_credential", {}));
    frames(2);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(store.hasKey("AppleUserId"));
}

TEST_F(LoginAppleTest, CredentialCheckCompletesOnlyWhenAuthorised)
{
    installApple();
    struct Case {
        sdk::AppleCredentialState state;
        const char* expected;
        bool appleUserIdKept;
    };
    // Revoked and NotFound remove the stored Apple user; Transferred also leads to the login page
    // but keeps it.
    const Case cases[] = {
        {sdk::AppleCredentialState::Authorized, "complete apple", true},
        {sdk::AppleCredentialState::Revoked, "login page", false},
        {sdk::AppleCredentialState::NotFound, "login page", false},
        {sdk::AppleCredentialState::Transferred, "login page", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        store.setString("APPLEID", "001.abc");
        store.setString("APPLE_ACCESSTOKEN", "tok");
        store.setString("AppleUserId", "001.abc");
        outcomes.clear();
        watch();

        lm().autoLogin();
        // One id, although the loop asks once per case: the earlier queries left the list when
        // they were answered.
        EXPECT_EQ(apple->stateQueries(), std::vector<std::string>{"001.abc"});
        EXPECT_TRUE(apple->revocationHandlerInstalled());
        ASSERT_TRUE(apple->inject("state", {{"state", int(c.state)}}));
        EXPECT_TRUE(outcomes.empty());
        frames(1);
        EXPECT_EQ(outcomes, std::vector<std::string>{c.expected});
        EXPECT_EQ(store.hasKey("AppleUserId"), c.appleUserIdKept);
        // A state answer carries no token, so the one in the login record has to come from the
        // stored APPLE_ACCESSTOKEN.
        if (c.state == sdk::AppleCredentialState::Authorized) {
            EXPECT_EQ(Environment::loginInfo.platform_token, "tok");
        }
    }
}

// A query that fails says nothing about the account, so AppleUserId is kept, unlike after a
// Revoked answer.
TEST_F(LoginAppleTest, FailedCredentialQueryExplainsThenShowsTheLoginPage)
{
    installApple();
    store.setString("APPLEID", "001.abc");
    store.setString("AppleUserId", "001.abc");
    watch();
    lm().autoLogin();
    ASSERT_TRUE(apple->inject("state_error", {{"code", 1004}, {"text", "No network."}}));
    frames(1);
    EXPECT_EQ(topPopupText(), "Failed\r\nNo network.");
    PopupCommon* popup = PopupManager::Instance().topPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->txtBtnOK->text(), "CONFIRM");
    EXPECT_TRUE(outcomes.empty()) << "the player reads the popup first";
    // The click leads to the login page at once, with no frame in between.
    popup->btnOK->click();
    EXPECT_EQ(outcomes, std::vector<std::string>{"login page"});
    EXPECT_TRUE(store.hasKey("AppleUserId"));
}

TEST_F(LoginAppleTest, RevocationNoticeForgetsTheAppleUser)
{
    installApple();
    store.setString("AppleUserId", "001.abc");
    lm().InitializeLoginMenu();
    // This succeeds only with a handler installed, so it also shows that one is in place after
    // InitializeLoginMenu().
    ASSERT_TRUE(apple->inject("revoked", {}));
    EXPECT_TRUE(store.hasKey("AppleUserId"));
    frames(1);
    EXPECT_FALSE(store.hasKey("AppleUserId"));
}

// The failure must be held back and must use the callback installed when it is delivered: the one
// set after the click receives it, not the one from watch().
TEST_F(LoginAppleTest, WithoutAnAppleServiceASignInFailsWithAClearTextOnALaterFrame)
{
    watch();
    lm().OnClickSignInWithApple(false);
    EXPECT_TRUE(outcomes.empty()) << "the page installs its failure callback after asking";
    lm().cbLoginFailed = [this](const std::string& e) { outcomes.push_back("page failed " + e); };
    frames(1);
    EXPECT_EQ(outcomes, std::vector<std::string>{std::string("page failed ") + LoginManager::kAppleUnavailable});
    EXPECT_FALSE(called("apple.loginWithAppleId"));
}

TEST_F(LoginAppleTest, WithoutAnAppleServiceAStoredAppleAccountShowsTheLoginPage)
{
    store.setString("APPLEID", "001.abc");
    store.setString("AppleUserId", "001.abc");
    // These two keys are enough for a silent guest login in the Facebook tests. Here the stored
    // Apple account takes precedence, so the login page appears instead.
    store.setInt("EXIST_USER", 1);
    store.setString("UID", "u1");
    watch();
    lm().autoLogin();
    EXPECT_EQ(outcomes, std::vector<std::string>{"login page"});
    // Further frames must not report the login page a second time.
    frames(2);
    EXPECT_EQ(outcomes.size(), 1u);
}

} // namespace
} // namespace vantrel::testing
