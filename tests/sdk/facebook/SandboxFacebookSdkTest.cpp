/*
 * Runs the sandbox Facebook SDK through hand-advanced frames and checks its answers, its cover and
 * uncover signals and the login it keeps on disk. The tests start an SDK through the fixture, wait
 * out the duration constant of the call under test, and then read the result their callback
 * stored. A new process is played by destroying one SDK and building another on the same temporary
 * folder. From there the later tests damage or lock the login file and its key, and check what is
 * reported and what is left in place. Observers of calls and set-aside files are global, so a test
 * that installs one removes it again.
 */
#include "sdk/facebook/SandboxFacebookSdk.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/TempDir.hpp"
#include "support/NoReadAccess.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

using namespace engine;

namespace sdk {
namespace {

// inits and hides belong to the test, not to an SDK, so they add up when a test starts several
// SDKs one after another.
struct SandboxFacebookTest : ::testing::Test {
    ManualClock clock;
    Runtime rt{clock};
    std::vector<std::string> hides;
    int inits = 0;

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(1.0 / 60);
            rt.frame();
        }
    }
    // The cast drops a part frame, and the two spare frames make up for it. For 0.51 seconds, 30.6
    // becomes 30 and then 32 frames, which is about 0.53 seconds.
    void seconds(double s) { frames(int(s * 60) + 2); }

    // The second callback gets false when a dialog of the SDK covers the game and true when the
    // game is visible again. Both callbacks capture the fixture, so the SDK must not outlive it.
    void start(SandboxFacebookSdk& fb)
    {
        fb.init([this] { ++inits; }, [this](bool shown) { hides.push_back(shown ? "shown" : "covered"); });
    }
};

TEST_F(SandboxFacebookTest, InitialisesOnALaterFrameAndIsNotLoggedInUnlessTheDeviceSaysSo)
{
    SandboxFacebookSdk plain;
    start(plain);
    EXPECT_EQ(inits, 0) << "never inside the call";
    EXPECT_FALSE(plain.isInitialized());
    seconds(SandboxFacebookSdk::kInitSeconds);
    EXPECT_EQ(inits, 1);
    EXPECT_TRUE(plain.isInitialized());
    EXPECT_FALSE(plain.isLoggedIn());
    EXPECT_FALSE(plain.currentAccessToken());
}

TEST_F(SandboxFacebookTest, DeviceLoginBecomesCurrentOnceInitialised)
{
    // The login given by the device facts becomes visible only once initialisation has finished; a
    // game that asks earlier is told that nobody is logged in.
    SandboxFacebookSdk fb(FacebookDeviceFacts{.loggedIn = true});
    EXPECT_FALSE(fb.isLoggedIn()) << "not before the SDK is up";
    start(fb);
    seconds(SandboxFacebookSdk::kInitSeconds);
    ASSERT_TRUE(fb.isLoggedIn());
    auto token = fb.currentAccessToken();
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->userId.empty());
    EXPECT_FALSE(token->tokenString.empty());
}

TEST_F(SandboxFacebookTest, InteractiveLoginSucceedsWithNewTokensBehindTheSdksOwnDialog)
{
    SandboxFacebookSdk fb;
    start(fb);
    seconds(SandboxFacebookSdk::kInitSeconds);

    std::optional<FacebookLoginResult> result;
    fb.logInWithReadPermissions({"gaming_profile"}, [&](const FacebookLoginResult& r) { result = r; });
    EXPECT_FALSE(result);
    // Enough frames for the dialog to cover the game but not for the login to finish, so the list
    // holds only the first of the two signals.
    frames(2);
    EXPECT_EQ(hides, std::vector<std::string>{"covered"});
    seconds(SandboxFacebookSdk::kLoginSeconds);
    ASSERT_TRUE(result);
    EXPECT_EQ(hides, (std::vector<std::string>{"covered", "shown"}));
    EXPECT_TRUE(result->error.empty());
    EXPECT_FALSE(result->cancelled);
    ASSERT_TRUE(result->accessToken);
    ASSERT_TRUE(result->authenticationToken);
    EXPECT_FALSE(result->authenticationToken->tokenString.empty());
    EXPECT_TRUE(fb.isLoggedIn());
    // The result handed to the callback and the SDK's current token have to describe the same
    // login, or a game using one of each would mix two sessions.
    EXPECT_EQ(fb.currentAccessToken()->userId, result->accessToken->userId);
    EXPECT_EQ(fb.currentAccessToken()->tokenString, result->accessToken->tokenString);
}

TEST_F(SandboxFacebookTest, AHostsAccountChoiceSignsInThatAccountOrCancels)
{
    SandboxFacebookSdk fb(FacebookDeviceFacts{.loggedIn = true});
    start(fb);
    seconds(SandboxFacebookSdk::kInitSeconds);
    // Copied as text, since the current token changes in the cases below.
    std::string kept = fb.currentAccessToken()->userId;
    std::vector<std::optional<std::string>> offered;
    std::function<void(SandboxFacebookSdk::AccountChoice)> pending;
    // Records which account was offered and keeps the answer for later, so the login stays open
    // until the test decides.
    fb.setAccountPrompt([&](const std::optional<std::string>& keptUserId, auto answer) {
        offered.push_back(keptUserId);
        pending = std::move(answer);
    });
    struct Case {
        SandboxFacebookSdk::AccountChoice choice;
        bool cancelled;
        std::string user; // signed in afterwards
    };
    // The order matters, as a case starts from the login its predecessor left. The cancel leaves
    // the first account signed in, the second case switches to 10000000000042, and the third
    // expects that account to remain.
    const Case cases[] = {
        {{true, ""}, true, kept},
        {{false, "10000000000042"}, false, "10000000000042"},
        {{false, ""}, false, "10000000000042"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.userId);
        std::optional<FacebookLoginResult> result;
        fb.logInWithReadPermissions({"gaming_profile"}, [&](const FacebookLoginResult& r) { result = r; });
        // Three times the usual login time, to show that with a prompt set no timer completes the
        // login.
        seconds(SandboxFacebookSdk::kLoginSeconds * 3);
        EXPECT_FALSE(result) << "waits for the player";
        pending(c.choice);
        EXPECT_FALSE(result) << "the answer takes effect on a later frame";
        frames(1);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->cancelled, c.cancelled);
        // A cancelled login carries no token of its own, although the earlier login is still
        // current in the SDK.
        EXPECT_EQ(result->accessToken.has_value(), !c.cancelled);
        EXPECT_EQ(fb.currentAccessToken()->userId, c.user);
    }
    // These are the accounts signed in before the three logins. The second entry is still the
    // first account, because the cancelled login changed nothing.
    EXPECT_EQ(offered, (std::vector<std::optional<std::string>>{kept, kept, std::string("10000000000042")}));
}

TEST_F(SandboxFacebookTest, LoginBeforeInitOrWhileOneIsOpenIsRefused)
{
    SandboxFacebookSdk fb;
    std::vector<std::string> errors;
    auto record = [&](const FacebookLoginResult& r) { errors.push_back(r.error); };
    // Without init the refusal still comes through the callback, on a later frame, so a caller
    // handles it like any other failed login.
    fb.logInWithReadPermissions({}, record);
    frames(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());

    start(fb);
    seconds(SandboxFacebookSdk::kInitSeconds);
    // The second call is refused on the next frame, while the first waits for its full time. The
    // errors therefore arrive in reverse call order: index 1 belongs to the second call and index
    // 2 to the first.
    fb.logInWithReadPermissions({}, record);
    fb.logInWithReadPermissions({}, record);
    frames(1);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_FALSE(errors[1].empty()) << "the second one is refused";
    seconds(SandboxFacebookSdk::kLoginSeconds);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(errors[2].empty()) << "the first one still succeeds";
}

TEST_F(SandboxFacebookTest, GraphAnswersProfileAndFriendsOnlyWithALogin)
{
    SandboxFacebookSdk fb(FacebookDeviceFacts{.loggedIn = true});
    start(fb);
    seconds(SandboxFacebookSdk::kInitSeconds);

    std::vector<FacebookGraphResult> results;
    auto record = [&](const FacebookGraphResult& r) { results.push_back(r); };
    // The three requests are open together, and the results are read by index, so the answers must
    // come in the order of the calls. The third path is not one the sandbox knows and has to fail
    // without affecting the other two.
    fb.graphGet("/me?fields=id,name,picture.type(large)", record);
    fb.graphGet("/me/friends", record);
    fb.graphGet("/me/albums", record);
    EXPECT_TRUE(results.empty());
    seconds(SandboxFacebookSdk::kGraphSeconds);
    ASSERT_EQ(results.size(), 3u);

    const auto& me = results[0];
    EXPECT_TRUE(me.error.empty());
    EXPECT_EQ(me.result["id"], fb.currentAccessToken()->userId);
    EXPECT_EQ(me.result["name"], SandboxFacebookSdk::kPlayerName);
    EXPECT_TRUE(me.result["picture"]["data"]["url"].is_string());
    // The raw text and the parsed value must hold the same answer, since a caller may use either.
    EXPECT_EQ(nlohmann::json::parse(me.rawResult), me.result);

    const auto& friends = results[1];
    EXPECT_TRUE(friends.error.empty());
    ASSERT_TRUE(friends.result["data"].is_array());
    EXPECT_FALSE(friends.result["data"].empty());
    for (auto& f : friends.result["data"]) {
        EXPECT_TRUE(f["id"].is_string());
        EXPECT_TRUE(f["name"].is_string());
    }

    EXPECT_FALSE(results[2].error.empty()) << "unknown path";

    fb.logOut();
    EXPECT_FALSE(fb.isLoggedIn());
    // Without a login the request is still answered after the usual time, with an error text and a
    // null result rather than an empty list of friends.
    fb.graphGet("/me/friends", record);
    seconds(SandboxFacebookSdk::kGraphSeconds);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_FALSE(results[3].error.empty());
    EXPECT_TRUE(results[3].result.is_null());
}

TEST_F(SandboxFacebookTest, ShareAndFriendFinderSucceed)
{
    SandboxFacebookSdk fb;
    start(fb);
    seconds(SandboxFacebookSdk::kInitSeconds);
    std::vector<FacebookDialogResult> results;
    // Both dialogs are opened before a frame runs, so they overlap. The hide callback reports when
    // the game becomes covered and uncovered, not when a single dialog opens or closes, hence one
    // pair of signals for two results.
    fb.shareLink({"https://example.test/game", "T", "D", "https://example.test/p.png"},
        [&](const FacebookDialogResult& r) { results.push_back(r); });
    fb.openFriendFinderDialog([&](const FacebookDialogResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty());
    seconds(SandboxFacebookSdk::kDialogSeconds);
    ASSERT_EQ(results.size(), 2u);
    for (auto& r : results) {
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(r.error.empty());
    }
    EXPECT_FALSE(results[0].postId.empty());
    EXPECT_EQ(hides, (std::vector<std::string>{"covered", "shown"})) << "one cover for both dialogs";
}

TEST_F(SandboxFacebookTest, RefreshRenewsTheTokenOfTheSameUserAndFailsWithoutALogin)
{
    SandboxFacebookSdk fb(FacebookDeviceFacts{.loggedIn = true});
    start(fb);
    seconds(SandboxFacebookSdk::kInitSeconds);
    // A copy, because the refresh replaces the current token and the old text is needed for the
    // comparison.
    FacebookAccessToken before = *fb.currentAccessToken();

    std::vector<FacebookRefreshResult> results;
    fb.refreshCurrentAccessToken([&](const FacebookRefreshResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty());
    seconds(SandboxFacebookSdk::kRefreshSeconds);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].accessToken);
    // A refresh keeps the user and changes the token text, and the new token becomes the current
    // one at the same time.
    EXPECT_EQ(results[0].accessToken->userId, before.userId);
    EXPECT_NE(results[0].accessToken->tokenString, before.tokenString);
    EXPECT_EQ(fb.currentAccessToken()->tokenString, results[0].accessToken->tokenString);

    fb.logOut();
    // After logout there is nothing to renew: the callback still runs, with an error and no token.
    fb.refreshCurrentAccessToken([&](const FacebookRefreshResult& r) { results.push_back(r); });
    seconds(SandboxFacebookSdk::kRefreshSeconds);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].accessToken);
    EXPECT_FALSE(results[1].error.empty());
}

TEST_F(SandboxFacebookTest, ManualModeAnswersOnlyInjectedEvents)
{
    SandboxFacebookSdk fb;
    fb.setAutomatic(false);
    // The SDK can be found by its name as soon as it is constructed, before init is called.
    ASSERT_EQ(findSandbox("facebook"), &fb);
    EXPECT_FALSE(fb.inject("init_done", {})) << "nothing to answer yet";
    start(fb);
    seconds(2);
    EXPECT_EQ(inits, 0);
    // The waiting init callback runs inside inject, with no frame in between; the two seconds
    // before it showed that time alone does not answer.
    EXPECT_TRUE(fb.inject("init_done", {}));
    EXPECT_EQ(inits, 1);

    std::vector<FacebookLoginResult> results;
    auto record = [&](const FacebookLoginResult& r) { results.push_back(r); };
    EXPECT_FALSE(fb.inject("login", {})) << "no login asked for";

    fb.logInWithReadPermissions({}, record);
    seconds(5);
    EXPECT_TRUE(results.empty());
    // A refused injection must leave the login open, as the next one answers that same login.
    EXPECT_FALSE(fb.inject("login", {{"user", 42}})) << "fields must be text";
    EXPECT_TRUE(fb.inject("login", {{"user", "1001"}, {"token", "EAAtok"}, {"oidc", "oid"}}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].accessToken->userId, "1001");
    EXPECT_EQ(results[0].accessToken->tokenString, "EAAtok");
    EXPECT_EQ(results[0].authenticationToken->tokenString, "oid");
    EXPECT_EQ(fb.currentAccessToken()->userId, "1001");

    fb.logInWithReadPermissions({}, record);
    // This refusal does not use up the login either. The accepted injections that follow each
    // close the open login, so a new one has to be asked for before the next, and the results are
    // stored in that order.
    EXPECT_FALSE(fb.inject("login_error", {})) << "an error needs its text";
    EXPECT_TRUE(fb.inject("login_error", {{"error", "network down"}}));
    fb.logInWithReadPermissions({}, record);
    EXPECT_TRUE(fb.inject("login_cancel", {}));
    fb.logInWithReadPermissions({}, record);
    EXPECT_TRUE(fb.inject("login", {{"user", "1002"}}));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[1].error, "network down");
    EXPECT_TRUE(results[2].cancelled);
    EXPECT_FALSE(results[2].accessToken);
    EXPECT_FALSE(results[3].accessToken->tokenString.empty()) << "an absent token is generated";
    EXPECT_FALSE(results[3].authenticationToken) << "an absent oidc gives none";

    std::vector<FacebookRefreshResult> refreshed;
    // Refused because no refresh has been asked for yet; the same injection succeeds once one is
    // waiting.
    EXPECT_FALSE(fb.inject("refresh", {}));
    fb.refreshCurrentAccessToken([&](const FacebookRefreshResult& r) { refreshed.push_back(r); });
    seconds(2);
    EXPECT_TRUE(refreshed.empty());
    EXPECT_TRUE(fb.inject("refresh", {}));
    ASSERT_EQ(refreshed.size(), 1u);
    // No user is given with the refresh, so the renewed token belongs to the last login, 1002.
    EXPECT_EQ(refreshed[0].accessToken->userId, "1002");

    EXPECT_FALSE(fb.inject("graph", {}));
}

// What a new process on the same data folder finds once its SDK is up; nullopt: no login.
std::optional<FacebookAccessToken> loginAtStart(SandboxFacebookTest& t, FacebookDeviceFacts facts)
{
    // The SDK lives only for this call, and its destruction plays the end of the process. The
    // token is returned by value and stays usable afterwards.
    SandboxFacebookSdk fb(std::move(facts));
    t.start(fb);
    t.seconds(SandboxFacebookSdk::kInitSeconds);
    return fb.currentAccessToken();
}

TEST_F(SandboxFacebookTest, LoginIsKeptInTheDataFolderUntilLogout)
{
    prefs_test::TempDir dir;
    // loggedIn is left unset here, which differs from false: unset means that the kept login
    // decides.
    FacebookDeviceFacts onDisk{.dataDir = dir.path()};
    EXPECT_FALSE(loginAtStart(*this, onDisk)) << "a new install has no login";

    FacebookAccessToken loggedIn;
    {
        // The block ends this SDK before the next one opens the same folder, so the relaunch can
        // know the login only from disk.
        SandboxFacebookSdk fb(onDisk);
        start(fb);
        seconds(SandboxFacebookSdk::kInitSeconds);
        fb.logInWithReadPermissions({}, [](const FacebookLoginResult&) {});
        seconds(SandboxFacebookSdk::kLoginSeconds);
        ASSERT_TRUE(fb.currentAccessToken());
        loggedIn = *fb.currentAccessToken();
    }
    auto relaunched = loginAtStart(*this, onDisk);
    ASSERT_TRUE(relaunched);
    EXPECT_EQ(relaunched->userId, loggedIn.userId);
    EXPECT_EQ(relaunched->tokenString, loggedIn.tokenString);

    const auto file = dir.path() / SandboxFacebookSdk::kLoginFileName;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask leaves the permission bits: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the token is private to the app";
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is searched as raw bytes. The token must not appear in it as plain text, while the
    // user id must, so only the token is sealed.
    EXPECT_EQ(bytes.find(loggedIn.tokenString), std::string::npos) << "the token is sealed on disk";
    EXPECT_NE(bytes.find(loggedIn.userId), std::string::npos);
    // Counts the entries of the folder. A third one would be a temporary file left behind by
    // writing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
        << "the login and its key, and no temp file left";

    // A refresh is kept too, and a logout ends the kept login.
    {
        SandboxFacebookSdk fb(onDisk);
        start(fb);
        seconds(SandboxFacebookSdk::kInitSeconds);
        fb.refreshCurrentAccessToken([](const FacebookRefreshResult&) {});
        seconds(SandboxFacebookSdk::kRefreshSeconds);
        // Taken after the refresh, so the relaunch below shows that the renewed token was written
        // over the earlier one.
        loggedIn = *fb.currentAccessToken();
    }
    relaunched = loginAtStart(*this, onDisk);
    ASSERT_TRUE(relaunched);
    EXPECT_EQ(relaunched->tokenString, loggedIn.tokenString);
    {
        // This SDK is not started, so a logout has to remove the kept login even before init.
        SandboxFacebookSdk fb(onDisk);
        fb.logOut();
    }
    EXPECT_FALSE(loginAtStart(*this, onDisk));
}

TEST_F(SandboxFacebookTest, DeviceFactReplacesTheKeptLogin)
{
    prefs_test::TempDir dir;
    // Covers the three states of loggedIn. Unset uses what is on disk, true uses the kept login or
    // makes a new one if there is none, and false drops it.
    FacebookDeviceFacts kept{.dataDir = dir.path()};
    auto first = loginAtStart(*this, {.loggedIn = true, .dataDir = dir.path()});
    ASSERT_TRUE(first) << "logged in with nothing kept: a new login";
    auto again = loginAtStart(*this, kept);
    ASSERT_TRUE(again) << "and it is kept";
    EXPECT_EQ(again->userId, first->userId);

    // The user id is compared with the first run: with true a login that is already kept must be
    // reused, not replaced by a new user.
    auto stillLoggedIn = loginAtStart(*this, {.loggedIn = true, .dataDir = dir.path()});
    ASSERT_TRUE(stillLoggedIn);
    EXPECT_EQ(stillLoggedIn->userId, first->userId) << "logged in: the kept login";

    EXPECT_FALSE(loginAtStart(*this, {.loggedIn = false, .dataDir = dir.path()}));
    EXPECT_FALSE(loginAtStart(*this, kept)) << "not logged in drops the kept login";
}

// A kept login that does not read is no login, but it is said, and kept for a later look
// rather than replaced by the next login.
TEST_F(SandboxFacebookTest, DamagedKeptLoginIsSetAsideReportedAndCountsAsNone)
{
    prefs_test::TempDir dir;
    const auto file = dir.path() / SandboxFacebookSdk::kLoginFileName;
    const auto key = dir.path() / SandboxFacebookSdk::kLoginKeyFileName;
    // Produces a good login for a case to damage. The case before it had its file set aside, so
    // loggedIn finds nothing kept and a new login is written.
    auto keptLogin = [&] {
        auto login = loginAtStart(*this, {.loggedIn = true, .dataDir = dir.path()});
        EXPECT_TRUE(login);
        return prefs_test::fileBytes(file);
    };
    std::vector<engine::SetAsideFile> reported;
    setSetAsideObserver([&](const engine::SetAsideFile& f) { reported.push_back(f); });
    struct Case {
        const char* name;
        std::function<std::string(const std::string& kept)> damage; // the file's new text
    };
    const std::vector<Case> cases = {
        {"empty", [](const std::string&) { return ""; }},
        {"cut", [](const std::string& kept) { return kept.substr(0, kept.size() / 2); }},
        {"not an object", [](const std::string&) { return "[]"; }},
        {"no token", [](const std::string&) { return R"({"user_id":"1"})"; }},
        {"a user id that is a number", [](const std::string&) { return R"({"user_id":5,"token":"t"})"; }},
        {"an empty user id", [](const std::string&) { return R"({"user_id":"","token":"t"})"; }},
        {"a token that is not sealed", [](const std::string&) { return R"({"user_id":"1","token":"EAAB"})"; }},
        {"a token sealed under another key",
            [&](const std::string& kept) {
                // Here the key is changed and the login file is returned as it was. The
                // replacement has 32 bytes and is taken as a key, so only the login is reported; a
                // key of the wrong length is reported too, as the next test shows.
                std::ofstream(key, std::ios::binary | std::ios::trunc) << std::string(32, 'k');
                return kept;
            }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        // The good login has to be written before the damage is done, since the last case
        // overwrites the key that this login was sealed under.
        const std::string damaged = c.damage(keptLogin());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_FALSE(loginAtStart(*this, {.dataDir = dir.path()}));
        // Files set aside earlier stay in the folder, so the names count up: the first case gets
        // ".damaged", the second ".damaged.2" and the eighth ".damaged.8".
        const std::filesystem::path aside =
            file.string() + ".damaged" + (++number > 1 ? "." + std::to_string(number) : "");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].file, file);
        EXPECT_EQ(reported[0].aside, aside);
        EXPECT_FALSE(reported[0].reason.empty());
        // The bytes are compared with the damaged text, so the file must be moved aside as it is,
        // without being repaired or written again.
        EXPECT_EQ(prefs_test::fileBytes(aside), damaged) << "kept as it was";
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // The observer refers to the local vector, so it has to be removed before the test returns.
    setSetAsideObserver({});
}

TEST_F(SandboxFacebookTest, DamagedLoginKeyIsSetAsideReportedAndTheNextLoginIsKept)
{
    prefs_test::TempDir dir;
    const auto key = dir.path() / SandboxFacebookSdk::kLoginKeyFileName;
    ASSERT_TRUE(loginAtStart(*this, {.loggedIn = true, .dataDir = dir.path()}));
    // Too short to be used as a key, so the key file itself counts as damaged, and the login
    // sealed under it cannot be opened either.
    std::ofstream(key, std::ios::binary | std::ios::trunc) << "short";
    std::vector<engine::SetAsideFile> reported;
    setSetAsideObserver([&](const engine::SetAsideFile& f) { reported.push_back(f); });
    EXPECT_FALSE(loginAtStart(*this, {.dataDir = dir.path()})) << "what it sealed no longer opens";
    setSetAsideObserver({});
    ASSERT_EQ(reported.size(), 2u) << "the key, and the login sealed under it";
    // The key is read before the login it opens, so it is reported first.
    EXPECT_EQ(reported[0].file, key);
    EXPECT_EQ(prefs_test::fileBytes(reported[0].aside), "short");
    EXPECT_EQ(reported[1].file, dir.path() / SandboxFacebookSdk::kLoginFileName);

    // With the old login set aside, this run makes a new one and seals it under a new key. The run
    // after it reads that login back with loggedIn unset, which works only if both files were
    // written.
    auto next = loginAtStart(*this, {.loggedIn = true, .dataDir = dir.path()});
    ASSERT_TRUE(next);
    auto again = loginAtStart(*this, {.dataDir = dir.path()});
    ASSERT_TRUE(again) << "kept under the fresh key";
    EXPECT_EQ(again->tokenString, next->tokenString);
}

TEST_F(SandboxFacebookTest, KeptLoginThatCannotBeReadStopsTheSdkNamingItAndIsNeverReplaced)
{
    struct Case {
        const char* name;
        const char* fileName; // the file that does not read
        bool folder;          // a folder in its place; otherwise no permission to read it, whoever runs the test
    };
    const std::vector<Case> cases = {
        {"login, a folder in its place", SandboxFacebookSdk::kLoginFileName, true},
        {"login, no permission to read it", SandboxFacebookSdk::kLoginFileName, false},
        {"its key, a folder in its place", SandboxFacebookSdk::kLoginKeyFileName, true},
        {"its key, no permission to read it", SandboxFacebookSdk::kLoginKeyFileName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs_test::TempDir dir;
        // One run with loggedIn writes both the login and its key, so either file is there to be
        // made unreadable.
        ASSERT_TRUE(loginAtStart(*this, {.loggedIn = true, .dataDir = dir.path()}));
        const auto file = dir.path() / c.fileName;
        const std::string kept = prefs_test::fileBytes(file);
        if (c.folder) {
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
        }
        std::string error;
        {
            // The lock lasts only for the inner block, so the file can be read again by the checks
            // below. The optional leaves it out for the folder cases.
            std::optional<testsupport::NoReadAccess> locked;
            if (!c.folder)
                locked.emplace(file);
            try {
                // The kept login is read in the constructor, so the failure shows here, before
                // init or any frame.
                SandboxFacebookSdk fb({.dataDir = dir.path()});
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        EXPECT_NE(error.find(file.string()), std::string::npos) << "names the file: " << error;
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(file));
        } else {
            EXPECT_EQ(prefs_test::fileBytes(file), kept) << "left as it was";
        }
        // A file that cannot be read may still hold a good login, so it is not treated as damaged:
        // it is neither moved aside nor replaced, and the SDK refuses to start instead.
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged"));
    }
}

TEST_F(SandboxFacebookTest, AppEventsAreKeptInOrder)
{
    SandboxFacebookSdk fb;
    std::vector<std::string> calls;
    setCallObserver([&](const std::string& s, const std::string& c, const nlohmann::json&) { calls.push_back(s + "." + c); });
    // The SDK has not been started, so app events are recorded without waiting for init.
    fb.activateApp();
    fb.logAppEvent("tap", 1.5, {{"b", "2"}, {"a", "1"}});
    fb.logPurchase(2.5, "USD", {{"value", "2.5"}});
    setCallObserver({});
    ASSERT_EQ(fb.eventLog().size(), 3u);
    EXPECT_EQ(fb.eventLog()[0]["event"], "activateApp");
    EXPECT_EQ(fb.eventLog()[1]["name"], "tap");
    // Parameters are stored as an array of pairs, which keeps b before a as the caller gave them;
    // a json object would sort them by name.
    EXPECT_EQ(fb.eventLog()[1]["params"], nlohmann::json::parse(R"([["b","2"],["a","1"]])"));
    EXPECT_EQ(fb.eventLog()[2]["currency"], "USD");
    EXPECT_EQ(calls, (std::vector<std::string>{"facebook.activateApp", "facebook.logAppEvent", "facebook.logPurchase"}));
}

TEST(FacebookAccessor, ThrowsUntilOneIsInstalled)
{
    // Clears the accessor first, so the result does not depend on what another test in the same
    // program installed.
    setFacebook(nullptr);
    EXPECT_THROW(facebook(), std::logic_error);
    EXPECT_EQ(facebookOrNull(), nullptr);
    // The accessor takes ownership of the SDK. Setting it back to null at the end destroys it and
    // leaves none for later tests.
    setFacebook(std::make_unique<SandboxFacebookSdk>());
    EXPECT_EQ(facebookOrNull(), &facebook());
    setFacebook(nullptr);
}

} // namespace
} // namespace sdk
