/*
 * Tests the simulated attribution SDK: its install id kept on disk, its conversion and deep link
 * callbacks, its event log, and the parser for deep link results. An id appears only after initSDK
 * and then startSDK; handlers are wired before the start so that a result on the next frame is not
 * missed. To show that the id outlives a process, idFromChildProcess runs the SDK in a forked
 * child on the same data folder and brings the id back through a pipe. Callback tests step a
 * manual clock instead of waiting.
 */
#include "sdk/appsflyer/SandboxAppsFlyerSdk.hpp"

#include "engine/Runtime.hpp"
#include "engine/prefs/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

using sdk::SandboxAppsFlyerSdk;

// Collects what the callbacks deliver. The handlers hold a reference to it, so it must stay alive
// as long as the SDK can still call them.
struct Received {
    std::vector<std::string> conversions;
    std::vector<std::string> deepLinks;
};

// Initialises the SDK and subscribes to deep links, but leaves startSDK to the test, so each test
// can check that nothing arrives before it.
void wire(SandboxAppsFlyerSdk& sdk, Received& received, const std::string& devKey = "devkey0123456789abcdef")
{
    sdk::AppsFlyerConversionHandlers handlers;
    handlers.onConversionDataSuccess = [&received](const std::string& data) { received.conversions.push_back(data); };
    sdk.initSDK(devKey, "", std::move(handlers));
    sdk.subscribeDeepLinks([&received](const std::string& response) { received.deepLinks.push_back(response); });
}

void frame(engine::ManualClock& clock, engine::Runtime& rt)
{
    clock.advance(1.0 / 60);
    rt.frame();
}

// Starts the attribution SDK in a separate OS process and returns the id it was given there.
std::string idFromChildProcess(const std::filesystem::path& dataDir)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    // The child gets a copy of this process, test runner included, so it must leave through _exit:
    // returning from here would run the remaining tests a second time.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Manual: the child needs no frame loop, only the id.
        SandboxAppsFlyerSdk sdk({dataDir});
        sdk.setAutomatic(false);
        sdk.initSDK("devkey0123456789abcdef", "", {});
        sdk.startSDK();
        std::string id = sdk.getAppsFlyerId();
        // The exit status tells the parent whether the whole id was written, so a partial id is
        // not mistaken for a result.
        ssize_t written = ::write(pipeFds[1], id.data(), id.size());
        ::_exit(written == ssize_t(id.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string id;
    char buffer[64];
    // Reads until the child's end of the pipe closes. This works only because the parent has
    // closed its own write end; otherwise read would wait for ever. An id longer than the buffer
    // is put together from several reads.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        id.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    // Waiting comes after reading, so a child that is still writing is not left blocked, and it
    // also removes the finished child from the process table.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return id;
}

TEST(SandboxAppsFlyerSdk, DeviceIdIsKeptOnDiskAndStableAcrossProcesses)
{
    prefs_test::TempDir dir;
    // The child goes first, so the id is created in another process and the SDK below has to find
    // it on disk.
    std::string first = idFromChildProcess(dir.path());
    ASSERT_TRUE(SandboxAppsFlyerSdk::isValidId(first)) << first;

    engine::ManualClock clock;
    engine::Runtime rt(clock);
    SandboxAppsFlyerSdk sdk({dir.path()});
    sdk.initSDK("devkey0123456789abcdef", "", {});
    sdk.startSDK();
    EXPECT_EQ(sdk.getAppsFlyerId(), first);
    EXPECT_EQ(idFromChildProcess(dir.path()), first);

    const auto file = dir.path() / SandboxAppsFlyerSdk::kIdFileName;
    // The word struct is needed, because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask keeps just the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the id is private to the app";
    EXPECT_EQ(prefs_test::fileBytes(file), first + "\n");
    // Only the kept file remains: no temp file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SandboxAppsFlyerSdk, AnotherInstallGetsAnotherId)
{
    prefs_test::TempDir one;
    prefs_test::TempDir two;
    // Two failed children would return the same error text, so a broken helper fails this check
    // too.
    EXPECT_NE(idFromChildProcess(one.path()), idFromChildProcess(two.path()));
}

TEST(SandboxAppsFlyerSdk, DamagedIdFileIsReplacedByANewKeptId)
{
    prefs_test::TempDir dir;
    const auto file = dir.path() / SandboxAppsFlyerSdk::kIdFileName;
    // An empty file, one that is too short, and one of some length with the wrong form.
    for (const char* damaged : {"", "12345", "not-an-id-at-all-but-long-enough-x"}) {
        SCOPED_TRACE(damaged);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the child opens the file.
        std::ofstream(file, std::ios::trunc) << damaged;
        std::string id = idFromChildProcess(dir.path());
        EXPECT_TRUE(SandboxAppsFlyerSdk::isValidId(id)) << id;
        // A second child must read the same id, which shows the replacement was saved and not made
        // up afresh for each start.
        EXPECT_EQ(idFromChildProcess(dir.path()), id);
    }
}

TEST(SandboxAppsFlyerSdk, IdIsEmptyUntilStarted)
{
    engine::ManualClock clock;
    engine::Runtime rt(clock);
    prefs_test::TempDir dir;
    SandboxAppsFlyerSdk sdk({dir.path()});
    EXPECT_EQ(sdk.getAppsFlyerId(), "");
    // This early start must not spoil the later one: after initSDK the same object starts
    // normally.
    sdk.startSDK();
    EXPECT_EQ(sdk.getAppsFlyerId(), "") << "starting without initialisation does nothing";
    sdk.initSDK("k", "", {});
    sdk.startSDK();
    EXPECT_TRUE(SandboxAppsFlyerSdk::isValidId(sdk.getAppsFlyerId()));
}

TEST(SandboxAppsFlyerSdk, ReportsAnOrganicInstallOnTheNextFrame)
{
    prefs_test::TempDir dir;
    // Both passes share one data folder while the SDK and runtime are new, so the second pass
    // counts as a later launch of the same install.
    for (bool firstLaunch : {true, false}) {
        SCOPED_TRACE(firstLaunch ? "first launch" : "later launch");
        engine::ManualClock clock;
        engine::Runtime rt(clock);
        SandboxAppsFlyerSdk sdk({dir.path()});
        Received received;
        wire(sdk, received);
        sdk.startSDK();
        EXPECT_TRUE(received.conversions.empty()) << "never inside the call";
        frame(clock, rt);
        ASSERT_EQ(received.conversions.size(), 1u);
        auto data = nlohmann::json::parse(received.conversions[0]);
        EXPECT_EQ(data["af_status"], "Organic");
        EXPECT_EQ(data["is_first_launch"], firstLaunch);
        // Two more seconds of frames show that the result is delivered once per start and that no
        // deep link follows by itself.
        for (int i = 0; i < 120; ++i)
            frame(clock, rt);
        EXPECT_EQ(received.conversions.size(), 1u);
        EXPECT_TRUE(received.deepLinks.empty());
    }
}

TEST(SandboxAppsFlyerSdk, ManualModeDeliversOnlyInjectedResults)
{
    engine::ManualClock clock;
    engine::Runtime rt(clock);
    SandboxAppsFlyerSdk sdk;
    sdk.setAutomatic(false);
    Received received;
    wire(sdk, received);
    sdk.startSDK();
    for (int i = 0; i < 60; ++i)
        frame(clock, rt);
    EXPECT_TRUE(received.conversions.empty());

    ASSERT_EQ(sdk::findSandbox("appsflyer"), &sdk);
    // An object is passed on as compact JSON text. The next call gives a string, which is handed
    // over unchanged even though it is not JSON.
    EXPECT_TRUE(sdk.inject("conversion", {{"data", {{"af_status", "Non-organic"}, {"media_source", "m"}}}}));
    EXPECT_TRUE(sdk.inject("conversion", {{"data", "not json"}}));
    EXPECT_TRUE(sdk.inject("deeplink", {{"response", {{"status", "FOUND"}}}}));
    // A deep link is read from "response", so the same event with "data" is refused.
    EXPECT_FALSE(sdk.inject("deeplink", {{"data", "{}"}}));
    EXPECT_FALSE(sdk.inject("purchase", {}));
    EXPECT_EQ(received.conversions,
        (std::vector<std::string>{R"({"af_status":"Non-organic","media_source":"m"})", "not json"}));
    EXPECT_EQ(received.deepLinks, std::vector<std::string>{R"({"status":"FOUND"})"});
}

TEST(SandboxAppsFlyerSdk, KeepsEventsInOrderAndNeverReportsTheDevKey)
{
    engine::ManualClock clock;
    engine::Runtime rt(clock);
    std::vector<std::string> calls;
    sdk::setCallObserver([&](const std::string& s, const std::string& call, const nlohmann::json& args) {
        calls.push_back(s + "." + call + " " + args.dump());
    });
    SandboxAppsFlyerSdk sdk;
    Received received;
    wire(sdk, received, "SECRETdevKEY0123456789");
    // The keys are deliberately out of alphabetical order: a sorted map would move "a" to the
    // front and fail the comparisons below.
    sdk.sendEvent("buy", {{"item", "coin"}, {"price", "5"}, {"a", "1"}});
    sdk.setCustomerUserId("777");
    sdk::setCallObserver({});

    ASSERT_EQ(sdk.events().size(), 1u);
    EXPECT_EQ(sdk.events()[0].name, "buy");
    EXPECT_EQ(sdk.events()[0].values, (sdk::AppsFlyerEventValues{{"item", "coin"}, {"price", "5"}, {"a", "1"}}));
    EXPECT_EQ(sdk.customerUserId(), "777");
    EXPECT_EQ(sdk.devKey(), "SECRETdevKEY0123456789");
    // The SDK itself keeps the full key, but no reported call may contain it, including initSDK,
    // which received it.
    for (const auto& call : calls)
        EXPECT_EQ(call.find("SECRETdevKEY"), std::string::npos) << call;
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                  R"(appsflyer.sendEvent {"name":"buy","values":[["item","coin"],["price","5"],["a","1"]]})"),
        calls.end());
}

TEST(DeepLinkResult, ReadsStatusLinkAndError)
{
    using Status = sdk::DeepLinkResult::Status;
    struct Case {
        const char* response;
        Status status;
        const char* value; // of "deep_link_value", nullptr when absent
        const char* error;
    };
    // A status may be a name or a number, with 0, 1 and 2 standing for FOUND, NOT_FOUND and ERROR.
    // A link value that is a number is read as text, so 7 becomes "7".
    const Case cases[] = {
        {R"({"status":"FOUND","deepLink":{"deep_link_value":"mistplay_install"}})", Status::Found, "mistplay_install", ""},
        {R"({"status":0,"deepLink":{"deep_link_value":"x","deep_link_sub1":"y"}})", Status::Found, "x", ""},
        {R"({"status":"FOUND","deepLink":{"deep_link_value":7}})", Status::Found, "7", ""},
        {R"({"status":"NOT_FOUND"})", Status::NotFound, nullptr, ""},
        {R"({"status":1,"deepLink":null})", Status::NotFound, nullptr, ""},
        {R"({"status":"ERROR","error":"TIMEOUT"})", Status::Error, nullptr, "TIMEOUT"},
        {R"({"status":2,"error":"NETWORK"})", Status::Error, nullptr, "NETWORK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        sdk::DeepLinkResult result = sdk::parseDeepLinkResult(c.response);
        EXPECT_EQ(result.status, c.status);
        std::string value;
        // The return value tells an absent key from a present one, so the text is compared only
        // when a value is expected.
        EXPECT_EQ(result.deepLinkValue("deep_link_value", value), c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(DeepLinkResult, RejectsWhatIsNoResult)
{
    // Valid JSON is not enough: "{}" has no status, "MAYBE" is no known name and 5 lies outside 0
    // to 2. Each must throw rather than pass as NotFound or Error.
    for (const char* response : {"", "not json", "[]", "{}", R"({"status":"MAYBE"})", R"({"status":5})"}) {
        SCOPED_TRACE(response);
        EXPECT_THROW(sdk::parseDeepLinkResult(response), std::invalid_argument);
    }
}

} // namespace
