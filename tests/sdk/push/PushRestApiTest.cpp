/*
 * Checks the request that cancels a push notification, both as address text and as real HTTP
 * against a server on the loopback interface. PushRestApi builds the address from a base, a
 * notification id and an app id, sends a DELETE and returns an HttpResponse that also carries
 * failures. pushRest() and setPushRest() manage one shared instance, so the test that replaces it
 * puts the default back at the end.
 */
#include "engine/http/LoopbackServer.hpp"
#include "sdk/push/PushRestApi.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace std::chrono_literals;

namespace sdk {
namespace {

// What the server saw of one request. Comparing whole values means an unexpected body or
// Authorization header fails the test just as a wrong path does.
struct Seen {
    std::string method;
    std::string path;
    std::string appId;
    std::string body;
    bool hasAuthorization;
    bool operator==(const Seen&) const = default;
};

TEST(PushRestApi, CancelSendsOneDeleteWithTheAppIdAndNothingElse)
{
    engine::test::LoopbackServer server;
    std::mutex mutex;
    std::vector<Seen> seen;
    // The pattern takes any path, so a wrongly built one is recorded and shows up in the
    // comparison instead of being lost as a 404.
    server.http().Delete(".*", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on a server thread while the test thread owns the vector, hence the
        // lock on both sides.
        std::lock_guard lock(mutex);
        seen.push_back({req.method, req.path, req.get_param_value("app_id"), req.body, req.has_header("Authorization")});
        res.set_content("{\"success\":true}", "application/json");
    });
    server.start();

    // The base ends in a slash and the API path begins with one; the expected path shows that they
    // join into a single slash.
    PushRestApi api(server.url("/"));
    engine::HttpResponse response = api.cancelNotification("3f9c2a71-5b8e-4d06-9a1f-7e2c48b3d590", "b1e4c9d2-0000-4000-8000-000000000001");
    EXPECT_TRUE(response.ok()) << response.error;
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<Seen>{{"DELETE", "/api/v1/notifications/b1e4c9d2-0000-4000-8000-000000000001",
                                        "3f9c2a71-5b8e-4d06-9a1f-7e2c48b3d590", "", false}}));
}

TEST(PushRestApi, AddressKeepsIdsAndEncodesAnythingElse)
{
    struct Case {
        const char* id;
        const char* appId;
        const char* url;
    };
    // Slashes, question marks and hashes in an id are encoded, so they cannot change the path or
    // start a query: ../../x becomes ..%2F..%2Fx. A space becomes %20, not a plus sign. Empty ids
    // still give a well-formed address.
    const std::vector<Case> cases = {
        {"abc-123", "app-9", "https://onesignal.com/api/v1/notifications/abc-123?app_id=app-9"},
        {"../../x?y=1#z", "a b", "https://onesignal.com/api/v1/notifications/..%2F..%2Fx%3Fy%3D1%23z?app_id=a%20b"},
        {"", "", "https://onesignal.com/api/v1/notifications/?app_id="},
    };
    PushRestApi api;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The app id comes first in the call but second in Case. Both are strings, so swapping
        // them would still compile.
        EXPECT_EQ(api.cancelUrl(c.appId, c.id), c.url);
    }
    EXPECT_EQ(PushRestApi("http://127.0.0.1:8080/").cancelUrl("a", "n"), "http://127.0.0.1:8080/api/v1/notifications/n?app_id=a");
}

TEST(PushRestApi, DefaultsToThePublicHostWithABoundOfAFewSeconds)
{
    // Passing null brings back the default instance, whatever was installed before.
    setPushRest(nullptr);
    EXPECT_EQ(pushRest().baseUrl(), "https://onesignal.com");
    EXPECT_GT(pushRest().timeout(), 0ms);
    EXPECT_LE(pushRest().timeout(), 10s);
    setPushRest(std::make_unique<PushRestApi>("http://127.0.0.1:1"));
    EXPECT_EQ(pushRest().baseUrl(), "http://127.0.0.1:1");
    setPushRest(nullptr);
}

TEST(PushRestApi, FailuresComeBackInsteadOfBlocking)
{
    // Declared before the server, so it is destroyed after it and a handler still waiting on it
    // has something valid to wait on.
    engine::test::Gate release;
    engine::test::LoopbackServer server;
    server.http().Delete("/api/v1/notifications/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{\"errors\":[\"Notification not found\"]}", "application/json");
    });
    server.http().Delete("/api/v1/notifications/silent", [&](const httplib::Request&, httplib::Response& res) {
        release.wait();
        res.set_content("{}", "application/json");
    });
    server.start();

    struct Case {
        const char* name;
        std::string base;
        const char* id;
    };
    const std::vector<Case> cases = {
        {"error status", server.url(""), "gone"},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(engine::test::unusedLoopbackPort()), "n1"},
        {"server never answers", server.url(""), "silent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The silent case has to run into this 300 ms bound; the 404 and the closed port can fail
        // without waiting for it.
        PushRestApi api(c.base, 300ms);
        engine::HttpResponse response = api.cancelNotification("app", c.id);
        EXPECT_FALSE(response.ok());
        // An error text is expected for the 404 too, although the server did answer there.
        EXPECT_NE(response.error, "");
    }
    // Lets the silent handler return so that its thread can end. The loop uses EXPECT and not
    // ASSERT, so a failed check still gets here.
    release.open();
}

} // namespace
} // namespace sdk
