/*
 * Checks the address the game scene gives its web view, parameter by parameter, against the login
 * record, stored keys and device facts it is built from. A test fills in the record and the store,
 * start() loads the scene, and pumpUntil() runs frames until the view has recorded a load, which
 * loads() returns. Tests that need another push permission or Facebook login call newProcess()
 * first, because it resets the process state; the store lives on across it.
 */
#include "InGameFixture.hpp"

#include "app/game/ingame/GamePageUrl.hpp"

namespace vantrel::testing {
namespace {

using GamePageAddress = InGameFixture;

// Everything between the game host and the five trailing pairs, for the fixture's device.
std::string middle(const std::string& uid, int policy, bool fb, bool apple, const std::string& perm)
{
    // The literal values are those newProcess() and installSandboxes() set, so a change there must
    // be repeated here. The order of the pairs counts too, since callers compare whole addresses.
    // Tests that leave EXIST_USER unset expect policy_confirm 0.
    return "?&appid=4821093756104832&uid=" + uid + "&policy_confirm=" + std::to_string(policy)
        + "&store=a&ios13=0&fblogin=" + (fb ? "1" : "0") + "&fb_tracking=1&applelogin=" + (apple ? "1" : "0")
        + "&automerge=&appver=1.1.2.165&launchurl=&countryCode=KR&language=en&name_enc=1&store_enable=1"
          "&ad_id=udid-1&af_id=af-1&af_media_source=mistplay&af_campaign_id=c-9&noti_perm="
        + perm + "&api_level=33&onesignal_id=os-1";
}

TEST_F(GamePageAddress, GuestRecordGivesTheExactAddress)
{
    guestRecord("audid-7");
    store.setInt("EXIST_USER", 1);
    store.setString("us", "en");
    start();
    ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));

    std::string expected = server.base() + middle("audid-7", 1, false, false, "Authorized")
        + "&name=R1VFU1Q=&picture=&account_site=aos_audid&audid=audid-7&platform_token=";
    EXPECT_EQ(loads(), std::vector<std::string>{expected});
    // The view records a load when it is asked for it, while the request reaches the server's own
    // thread later, so it needs a wait of its own.
    ASSERT_TRUE(pumpUntil([this] { return !server.targets().empty(); }));
    // The base has no slash before the "?", so the request target is the rest of the address with
    // a "/" put in front.
    EXPECT_EQ(server.targets().front(), expected.substr(server.base().size()).insert(0, "/"));
}

TEST_F(GamePageAddress, AppleRecordWithoutStoredNameIsCalledApple)
{
    newProcess(sdk::PushPermission::Denied, false);
    // Set after newProcess(), which resets the process state and would discard an earlier record.
    Environment::loginInfo = LoginInfo{"apple", "audid-7", "apple-token", ""};
    store.setString("APPLEID", "apple-001");
    store.setString("AppleUserId", "apple-001");
    store.setString("us", "en");
    start();
    ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));

    EXPECT_EQ(loads().front(), server.base() + middle("apple-001", 0, false, true, "Denied")
                                   + "&name=YXBwbGU=&picture=&account_site=apple&audid=audid-7"
                                     "&platform_token=apple-token");
}

TEST_F(GamePageAddress, FacebookRecordCarriesTheGraphProfile)
{
    newProcess(sdk::PushPermission::NotDetermined, true);
    // Read after newProcess(), which replaces the Facebook sandbox that fb points to.
    std::string fbId = fb->currentAccessToken()->userId;
    Environment::loginInfo = LoginInfo{"fb_asid", "audid-7", "fb-token", "fb-oidc"};
    store.setString("FBID", fbId);
    store.setString("us", "en");
    start();
    ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));

    std::string picture = "https://graph.facebook.com/" + fbId + "/picture?type=large";
    // The picture address travels as base64, so its own "?" and ":" do not appear in the query.
    EXPECT_EQ(loads().front(), server.base() + middle(fbId, 0, true, false, "NotDetermined")
                                   + "&name=U2FuZGJveCBQbGF5ZXI=&picture=" + b64(picture)
                                   + "&account_site=fb_asid&audid=audid-7&platform_token=fb-token");
}

TEST_F(GamePageAddress, UidFollowsTheStoredIdsAndTheRestartMerge)
{
    struct Case {
        const char* name;
        bool fbLoggedIn;
        std::string line, fbid, appleid;
        bool restartMerge;
        std::string mergeAccount;
        std::string uid, automerge;
    };
    // The uid is the first that applies: LINE id, Facebook id if logged in to Facebook, Apple id,
    // audid. A restart merge overrides them all with the audid and names the account in automerge,
    // which stays empty for a site it does not know, such as growthy.
    const Case cases[] = {
        {"LINE id wins over a Facebook login", true, "line-1", "fb-1", "apple-1", false, "", "line-1", ""},
        {"Facebook id needs a Facebook login", true, "", "fb-1", "apple-1", false, "", "fb-1", ""},
        {"stored Facebook id without a login", false, "", "fb-1", "apple-1", false, "", "apple-1", ""},
        {"nothing stored: the audid", false, "", "", "", false, "", "audid-7", ""},
        {"restart merge: the audid whatever is stored", true, "line-1", "fb-1", "apple-1", true, "fb_asid", "audid-7",
         "fb_asid"},
        {"restart merge of a LINE account", false, "", "", "apple-1", true, "line", "audid-7", "line"},
        {"restart merge of an unknown site", false, "", "", "", true, "growthy", "audid-7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives newProcess(), so an id left by an earlier case would win over the
        // ones under test.
        for (const char* key : {"LINEID", "FBID", "APPLEID"})
            store.deleteKey(key);
        newProcess(sdk::PushPermission::Authorized, c.fbLoggedIn);
        guestRecord("audid-7");
        for (auto [key, value] : {std::pair{"LINEID", c.line}, {"FBID", c.fbid}, {"APPLEID", c.appleid}})
            if (!value.empty())
                store.setString(key, value);
        // Follows newProcess() for the same reason as the login record: the reset comes first.
        LoginManager::Instance().linkTempInfo.restart_merge = c.restartMerge;
        LoginManager::Instance().linkTempInfo.restart_merge_account = c.mergeAccount;
        start();
        ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));
        const std::string url = loads().front();
        // The "&" on both sides makes this a match of the whole value: it cannot hit the end of
        // another parameter's name or a longer id that begins the same way.
        EXPECT_NE(url.find("&uid=" + c.uid + "&"), std::string::npos) << url;
        EXPECT_NE(url.find("&automerge=" + c.automerge + "&"), std::string::npos) << url;
    }
}

TEST(GamePageLaunchValue, InternalLinkJoinsTheLaunchAddress)
{
    struct Case {
        std::string launchUrl, type, link, expected;
    };
    // A link is joined only if both its type and its text are present; otherwise the launch
    // address comes back unchanged. It follows with "&" after an existing address, or with "?"
    // after the app's own address when there is none.
    const Case cases[] = {
        {"L", "localpush", "T", "L&linktype=localpush&link=T"},
        {"", "localpush", "T", "com.orbenda.vantrel://vantrel?linktype=localpush&link=T"},
        {"L", "", "T", "L"},
        {"L", "localpush", "", "L"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launchUrl + "|" + c.type + "|" + c.link);
        EXPECT_EQ(launchValue(c.launchUrl, c.type, c.link), c.expected);
    }
}

TEST_F(GamePageAddress, LaunchAddressAndInternalLinkGoToTheFirstPageOnly)
{
    guestRecord();
    Environment::launch_url = "https://x.example/?a=1";
    Environment::internalLink = {"localpush", "Daily Bonus"};
    startAndShow();
    // startAndShow() has cleared the view's records, so the first page's address is read from the
    // server instead.
    ASSERT_EQ(server.targets().size(), 1u);
    EXPECT_NE(server.targets()[0].find("&launchurl=aHR0cHM6Ly94LmV4YW1wbGUvP2E9MSZsaW5rdHlwZT1sb2NhbHB1c2gmbGluaz1EYWlseSBCb251cw=="
                                       "&countryCode="),
              std::string::npos)
        << server.targets()[0];
    // Building the first address uses up both values, which is why the page loaded next has an
    // empty launchurl.
    EXPECT_EQ(Environment::launch_url, "");
    EXPECT_FALSE(Environment::internalLink.isPending());

    view()->navigate("vantrel://goto_game");
    // Counts only loads since the records were cleared, so one entry means the page's own request
    // led to a new load.
    ASSERT_TRUE(pumpUntil([this] { return loads().size() == 1; }));
    EXPECT_NE(loads()[0].find("&launchurl=&countryCode="), std::string::npos) << loads()[0];
}

TEST_F(GamePageAddress, LaunchAddressAloneIsSentAsBase64)
{
    guestRecord();
    // Only the internal link is set, so the app's own address serves as the base, as in the second
    // launchValue() case, and the joined text is sent as base64.
    Environment::internalLink = {"localpush", "T"};
    start();
    ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));
    EXPECT_NE(loads()[0].find("&launchurl=Y29tLm9yYmVuZGEudmFudHJlbDovL3ZhbnRyZWw/bGlua3R5cGU9bG9jYWxwdXNoJmxpbms9VA==&"),
              std::string::npos);
}

TEST_F(GamePageAddress, NoLanguageLeavesTheParameterEmpty)
{
    guestRecord();
    start();
    ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));
    // The parameter stays in its place with no value; matching its neighbour proves that nothing
    // follows the "=".
    EXPECT_NE(loads()[0].find("&language=&name_enc=1&"), std::string::npos);
}

TEST_F(GamePageAddress, StoredLanguageThatIsNoTagLeavesTheParameterEmpty)
{
    guestRecord();
    // An earlier version stored whatever the page sent.
    store.setString("us", "ko&uid=1#top");
    start();
    ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));
    // Put in as it stands, the stored text would add a second uid, and its "#" would cut every
    // later parameter off the request.
    EXPECT_NE(loads()[0].find("&language=&name_enc=1&"), std::string::npos) << loads()[0];
    EXPECT_EQ(loads()[0].find("ko&uid=1"), std::string::npos);
}

TEST_F(GamePageAddress, CacheIsClearedOnceWhenAskedAndTheRequestReset)
{
    // The flag is set first and then clear, each in a new process with a fresh view, so the count
    // of clean_cache operations must equal the flag.
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        newProcess(sdk::PushPermission::Authorized, false);
        guestRecord();
        store.setInt("JS_CACHE_CLEAR", flag);
        start();
        ASSERT_TRUE(pumpUntil([this] { return !loads().empty(); }));
        int cleared = 0;
        for (auto& op : view()->operations())
            cleared += op.name == "clean_cache";
        EXPECT_EQ(cleared, flag);
        // The default of -1 tells a stored 0 from a missing key: the request has to be written
        // back as 0, not deleted.
        EXPECT_EQ(store.getInt("JS_CACHE_CLEAR", -1), 0);
    }
}

} // namespace
} // namespace vantrel::testing
