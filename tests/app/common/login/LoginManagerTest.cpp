/*
 * Calls the login service directly and checks which way a silent login goes, what the login record
 * and the stored keys hold afterwards, and how errors in callbacks are handled. Preferences and
 * SDK services are installed globally, so a test that swaps one in must keep it alive while in use
 * and put the usual one back. LoginFixture records callbacks in outcomes and SDK calls in calls;
 * the table tests rebuild the store for each case so that keys do not leak from one row to the
 * next.
 */
#include "app/common/login/FakeAppleSdk.hpp"
#include "app/common/login/LoginFixture.hpp"
#include "engine/prefs/SqlitePrefStore.hpp"
#include "sdk/push/SandboxPushSdk.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <unistd.h>

namespace vantrel::testing {
namespace {

using LoginManagerTest = LoginFixture;

TEST_F(LoginManagerTest, SilentLoginDecisionTakesTheFirstBranchThatApplies)
{
    struct Case {
        const char* name;
        bool facebookLoggedIn;
        const char* fbid;
        const char* appleId;
        bool appleUserIdStored;
        int existUser;
        const char* uid;
        const char* expected;
    };
    // The rows follow the order of the decision: a Facebook login with a stored FBID, then a
    // stored APPLEID, then a guest with both EXIST_USER equal to 1 and a UID, and the login page
    // for the rest. An Apple id without AppleUserId goes to the login page and does not fall
    // through to the guest, even with guest data present.
    const Case cases[] = {
        {"Facebook login with a stored FBID", true, "f1", "a1", true, 1, "u1", "refresh"},
        {"Facebook login without FBID falls to Apple", true, "", "a1", true, 1, "u1", "apple check"},
        {"Facebook login without FBID falls to guest", true, "", "", false, 1, "u1", "complete aos_audid"},
        {"FBID without a Facebook login", false, "f1", "", false, 1, "u1", "complete aos_audid"},
        {"stored Apple id comes before the guest", false, "", "a1", true, 1, "u1", "apple check"},
        {"Apple id without AppleUserId ends at the login page", false, "", "a1", false, 1, "u1", "login page"},
        {"returning guest", false, "", "", false, 1, "u1", "complete aos_audid"},
        {"UID without a confirmed policy", false, "", "", false, 0, "u1", "login page"},
        {"confirmed policy without UID", false, "", "", false, 1, "", "login page"},
        {"EXIST_USER other than 1", false, "", "", false, 2, "u1", "login page"},
        {"nothing stored", false, "", "", false, 0, "", "login page"},
    };
    auto apple = std::make_unique<FakeAppleSdk>();
    sdk::setApple(std::move(apple));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each row; the key list tells it which values are tokens.
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        installFacebook(sdk::FacebookDeviceFacts{.loggedIn = c.facebookLoggedIn}, true);
        // An empty string in the table means that the key is not stored at all, not that it is
        // stored empty.
        if (*c.fbid)
            store.setString("FBID", c.fbid);
        if (*c.appleId)
            store.setString("APPLEID", c.appleId);
        if (c.appleUserIdStored)
            store.setString("AppleUserId", c.appleId);
        store.setInt("EXIST_USER", c.existUser);
        if (*c.uid)
            store.setString("UID", c.uid);
        calls.clear();
        outcomes.clear();
        watch();

        lm().autoLogin();

        // Guest login and login page report through a callback within the call. The Facebook and
        // Apple branches wait for an SDK answer that is not given here, so they show up as
        // recorded calls.
        std::string observed = !outcomes.empty()                           ? outcomes.front()
                               : called("facebook.refreshCurrentAccessToken") ? "refresh"
                               : called("apple.getCredentialState")           ? "apple check"
                                                                              : "nothing";
        EXPECT_EQ(observed, c.expected);
        // No row may report twice, for example a guest login followed by the login page.
        EXPECT_LE(outcomes.size(), 1u);
    }
}

TEST_F(LoginManagerTest, AnErrorDuringTheDecisionShowsTheLoginPage)
{
    store.setInt("EXIST_USER", 1);
    store.setString("UID", "u1");

    watch();
    int completions = 0;
    // Replaces the recorder, so the completion itself leaves nothing in outcomes; the counter
    // shows that it was called once before the login page took over.
    lm().cbLoginComplete = [&] {
        ++completions;
        throw std::runtime_error("scene failed");
    };
    lm().autoLogin();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"login page"}) << "a failing completion callback";

    outcomes.clear();
    // The stored data would be enough for a guest login, but the decision asks Facebook first and
    // fails there, so it ends at the login page.
    sdk::setFacebook(nullptr);
    watch();
    lm().autoLogin();
    EXPECT_EQ(outcomes, std::vector<std::string>{"login page"}) << "an SDK that cannot be asked";
}

TEST_F(LoginManagerTest, FailingLoginPageCallbackIsInvokedOnceMoreByTheErrorRule)
{
    struct Case {
        const char* name;
        bool appleAccount; // stored APPLEID without an Apple service: the check stops at once
    };
    // Both rows reach the login page callback, one directly and one through the Apple check that
    // cannot be made.
    for (Case c : {Case{"nothing stored", false}, Case{"Apple account, no Apple service", true}}) {
        SCOPED_TRACE(c.name);
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        if (c.appleAccount)
            store.setString("APPLEID", "001.abc");
        int requests = 0;
        lm().cbLoginReq = [&] {
            // Fails on the first call only, so the repeated call succeeds and autoLogin returns
            // normally.
            if (++requests == 1)
                throw std::runtime_error("scene failed");
        };
        lm().autoLogin();
        EXPECT_EQ(requests, 2);
    }

    int requests = 0;
    lm().cbLoginReq = [&] {
        ++requests;
        throw std::runtime_error("scene failed");
    };
    EXPECT_THROW(lm().autoLogin(), std::runtime_error) << "a second failure is not swallowed";
    // Two calls and no third: the second error goes to the caller.
    EXPECT_EQ(requests, 2);
}

TEST_F(LoginManagerTest, SetLoginInfoFillsTheRecordAndClearsTheOtherAccountSites)
{
    struct Case {
        const char* site;
        const char* mergeAccount;
        const char* token;
        const char* oidc;
        bool facebookKept;
        bool appleKept;
    };
    // The record takes the token of its own site, and a guest gets an empty one. Facebook alone
    // replaces the OIDC token ("fo"); the other sites leave "earlier" standing. A merge marked for
    // Facebook spares the Facebook keys during a guest login, but one marked for Apple does not
    // spare the Apple keys.
    const Case cases[] = {
        {"fb_asid", "", "fa", "fo", true, false},
        {"apple", "", "aa", "earlier", false, true},
        {"line", "", "la", "earlier", false, false},
        {"aos_audid", "", "", "earlier", false, false},
        {"aos_audid", "fb_asid", "", "earlier", true, false},
        {"aos_audid", "apple", "", "earlier", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " merge=" + c.mergeAccount);
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        installFacebook(sdk::FacebookDeviceFacts{.loggedIn = true}, true);
        const std::pair<const char*, const char*> stored[] = {{"FBID", "f"}, {"FB_ACCESSTOKEN", "fa"},
            {"FB_OIDCTOKEN", "fo"}, {"APPLEID", "a"}, {"APPLE_ACCESSTOKEN", "aa"}, {"APPLE_NAME", "an"},
            {"LINEID", "l"}, {"LINE_ACCESSTOKEN", "la"}};
        for (auto [key, value] : stored)
            store.setString(key, value);
        // "old" exposes a field that was not overwritten, and "earlier" shows whether the OIDC
        // token was touched.
        Environment::loginInfo = LoginInfo{"old", "old", "old", "earlier"};
        lm().linkTempInfo.restart_merge_account = c.mergeAccount;
        calls.clear();

        lm().setLoginInfo(c.site);

        EXPECT_EQ(Environment::loginInfo, (LoginInfo{c.site, "device-1", c.token, c.oidc}));
        for (const char* key : {"FBID", "FB_ACCESSTOKEN", "FB_OIDCTOKEN"})
            EXPECT_EQ(store.hasKey(key), c.facebookKept) << key;
        for (const char* key : {"APPLEID", "APPLE_ACCESSTOKEN", "APPLE_NAME"})
            EXPECT_EQ(store.hasKey(key), c.appleKept) << key;
        // The LINE keys stay whichever site logs in, unlike those of Facebook and Apple.
        EXPECT_TRUE(store.hasKey("LINEID"));
        EXPECT_TRUE(store.hasKey("LINE_ACCESSTOKEN"));
        EXPECT_EQ(fb->isLoggedIn(), c.facebookKept) << "logged out exactly when the Facebook keys go";
    }
}

TEST_F(LoginManagerTest, GuestAfterFacebookKeepsTheAuthenticationTokenAndEmptiesTheToken)
{
    watch();
    lm().OnClickFacebookLogin();
    // The answer is handled inside inject, so the record can be checked without running a frame.
    fb->inject("login", {{"user", "100"}, {"token", "EAAx"}, {"oidc", "oidc-1"}});
    ASSERT_EQ(Environment::loginInfo.platform_token, "EAAx");
    // The guest login clears platform_token but leaves platform_oidc_token from the Facebook
    // login, so the two fields may belong to different logins.
    lm().OnClickGuestLogin();
    EXPECT_EQ(Environment::loginInfo, (LoginInfo{"aos_audid", "device-1", "", "oidc-1"}));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"complete fb_asid", "complete aos_audid"}));
}

TEST_F(LoginManagerTest, GuestLoginWithoutCallbacksOnlyFillsTheRecord)
{
    // watch() is not called, so this covers a login made before a scene has set its callbacks.
    lm().OnClickGuestLogin();
    EXPECT_EQ(Environment::loginInfo.account_site, "aos_audid");
    EXPECT_EQ(Environment::loginInfo.audid, "device-1");
}

// The first call copies the device identifier into AUDID, and later calls read it from there. A
// changed device identifier has no effect, and deleting the account data leaves the key in place,
// so the player remains the same guest.
TEST_F(LoginManagerTest, GuestIdentityIsFixedAtFirstUseAndOutlivesAccountDeletion)
{
    EXPECT_FALSE(store.hasKey("AUDID"));
    EXPECT_EQ(lm().getAUDID(), "device-1");
    EXPECT_EQ(store.getString("AUDID"), "device-1");
    rt.device().uniqueIdentifier = "device-2";
    EXPECT_EQ(lm().getAUDID(), "device-1");
    lm().deleteAccountData();
    EXPECT_EQ(lm().getAUDID(), "device-1");
}

TEST_F(LoginManagerTest, DeviceWithoutIdentifierGetsOneMadeUpAndKept)
{
    rt.device().uniqueIdentifier = "";
    std::string first = lm().getAUDID();
    // The pattern is a random (version 4) UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    // A new one made on each call would differ, so equality shows that the first was stored.
    EXPECT_EQ(lm().getAUDID(), first);
}

TEST_F(LoginManagerTest, DeleteAccountDataRemovesTheNineKeysAndKeepsTheRest)
{
    const std::vector<std::string> deleted = {"UID", "FBID", "FB_ACCESSTOKEN", "FB_OIDCTOKEN", "APPLEID",
        "APPLE_ACCESSTOKEN", "APPLE_NAME", "LINEID", "LINE_ACCESSTOKEN"};
    // The SDK is asked to log out only when it holds a login, unlike link_cancel, which logs out
    // in either case.
    for (bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn ? "logged in to Facebook" : "not logged in");
        store = engine::MemoryPrefStore(LoginKeys::tokenKeys());
        installFacebook(sdk::FacebookDeviceFacts{.loggedIn = loggedIn}, true);
        for (auto& key : deleted)
            store.setString(key, "v");
        store.setString("AUDID", "device-1");
        store.setString("AppleUserId", "a");
        store.setInt("EXIST_USER", 1);
        store.setString("us", "ko");
        Environment::loginInfo = LoginInfo{"fb_asid", "device-1", "t", "o"};
        watch();
        calls.clear();

        lm().deleteAccountData();

        // Compares the complete list, so both a key left behind and one deleted too many fail the
        // test.
        EXPECT_EQ(storedKeys(), (std::vector<std::string>{"AUDID", "AppleUserId", "EXIST_USER", "us"}));
        EXPECT_EQ(called("facebook.logOut"), loggedIn);
        EXPECT_FALSE(fb->isLoggedIn());
        // Only stored data is deleted. The record in memory and the three callbacks stay as they
        // were.
        EXPECT_EQ(Environment::loginInfo, (LoginInfo{"fb_asid", "device-1", "t", "o"}));
        EXPECT_TRUE(lm().cbLoginComplete && lm().cbLoginFailed && lm().cbLoginReq);
    }
}

TEST_F(LoginManagerTest, TokensAreEncryptedAtRestAndReadBackUnchanged)
{
    // The process id keeps test runs at the same time out of each other's directory; a leftover
    // from an earlier run is removed first.
    auto dir = std::filesystem::temp_directory_path() / ("vantrel-login-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    {
        auto sqlite = engine::SqlitePrefStore::open(dir, LoginKeys::tokenKeys());
        // The global setting gets a plain pointer while this block owns the store, so the usual
        // store has to be put back before the block ends.
        engine::setPrefs(sqlite.get());
        lm().OnClickFacebookLogin();
        fb->inject("login", {{"user", "1234"}, {"token", "EAA-secret-token"}, {"oidc", "oidc-secret"}});
        EXPECT_EQ(Environment::loginInfo.platform_token, "EAA-secret-token");
        EXPECT_EQ(Environment::loginInfo.platform_oidc_token, "oidc-secret");
        for (auto& e : sqlite->entries()) {
            if (e.key == "FB_ACCESSTOKEN" || e.key == "FB_OIDCTOKEN") {
                EXPECT_TRUE(e.secret) << e.key;
            }
        }
        engine::setPrefs(&store);
    }
    {
        // A second store on the same directory, opened after the first was closed, so the values
        // below come from disk and not from memory.
        auto reopened = engine::SqlitePrefStore::open(dir, LoginKeys::tokenKeys());
        engine::setPrefs(reopened.get());
        // Fills the record from the stored keys, which shows that the token is read back
        // decrypted.
        lm().setLoginInfo("fb_asid");
        EXPECT_EQ(Environment::loginInfo.platform_token, "EAA-secret-token");
        EXPECT_EQ(reopened->getString("FBID"), "1234");
        engine::setPrefs(&store);
    }
    // Joins the raw bytes of the files in the directory, including any that the database keeps
    // beside its main file. Both stores are closed by now.
    std::string bytes;
    for (auto& file : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(file.path(), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(bytes.find("EAA-secret-token"), std::string::npos);
    EXPECT_EQ(bytes.find("oidc-secret"), std::string::npos);
    // This also proves that the search works: if stored text could not be found at all, the two
    // checks above would pass for nothing.
    EXPECT_NE(bytes.find("1234"), std::string::npos) << "the user id is not a secret";
    std::filesystem::remove_all(dir);
}

TEST_F(LoginManagerTest, PermissionPromptAnswersThePageOnceThePlayerHasAnswered)
{
    struct Case {
        const char* name;
        bool initialised;
        sdk::PushPermission before;
        const char* expected; // "" when the page hears nothing
    };
    // A permission already refused is still reported to the page. A push service that was not
    // started gives no answer.
    const Case cases[] = {
        {"not yet asked", true, sdk::PushPermission::NotDetermined,
            "notificationPermissionChangedCallback('Authorized');"},
        {"already refused", true, sdk::PushPermission::Denied, "notificationPermissionChangedCallback('Denied');"},
        {"push service not started", false, sdk::PushPermission::NotDetermined, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Automatic answers stay on here, so the sandbox answers the prompt by itself and no
        // answer is injected.
        auto push = std::make_unique<sdk::SandboxPushSdk>(sdk::PushDeviceFacts{.permission = c.before});
        if (c.initialised)
            push->initialize(Environment::oneSignal_AppID);
        sdk::setPush(std::move(push));
        std::vector<std::string> scripts;
        LoginManager::promtOneSinalAsync([&](const std::string& script) { scripts.push_back(script); });
        EXPECT_TRUE(scripts.empty()) << "never inside the call";
        // Enough frames for the answer to arrive, and for the last row a stretch of time in which
        // none may come.
        frames(30);
        EXPECT_EQ(scripts, *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
    }
    // Removes the last sandbox, so that no later test finds a push service left over from this
    // one.
    sdk::setPush(nullptr);
}

} // namespace
} // namespace vantrel::testing
