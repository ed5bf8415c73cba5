/*
 * Checks what httpSend puts on the wire and what it refuses to send. A loopback server answers
 * GET, DELETE, POST and PUT on any path with the same JSON and records what arrived; the tests
 * send a request and compare the record with the expected one, or check that nothing was recorded.
 * Since httpSend returns after the answer, the record is complete by the time it is read.
 */
#include "engine/http/Http.hpp"
#include "engine/http/LoopbackServer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace engine {
namespace {

struct Seen {
    std::string method;
    std::string path;
    std::string appId;
    std::string body;
    std::string contentType;
    std::string custom;
};

class HttpSend : public testing::Test {
protected:
    void SetUp() override
    {
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads while the test reads m_seen on its own, so both
            // sides take the lock.
            std::lock_guard lock(m_mutex);
            // The path comes without the query, and an absent parameter or header is recorded as
            // an empty string: "/things/7?app_id=x" gives "/things/7" and "x".
            m_seen.push_back({req.method, req.path, req.get_param_value("app_id"), req.body,
                              req.get_header_value("Content-Type"), req.get_header_value("X-Custom")});
            res.set_content("{\"id\":\"n1\"}", "application/json");
        };
        m_server.http().Get(".*", record);
        m_server.http().Delete(".*", record);
        m_server.http().Post(".*", record);
        m_server.http().Put(".*", record);
        m_server.start();
    }

    std::vector<Seen> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    void clearSeen()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

    test::LoopbackServer m_server;
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

TEST_F(HttpSend, MethodPathQueryHeadersAndBodyReachTheServer)
{
    struct Case {
        const char* method;
        const char* target;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        Seen expected;
    };
    // The PUT row gives no Content-Type and expects the form type that a body gets by default; the
    // GET row has no body and expects none.
    const std::vector<Case> cases = {
        {"DELETE", "/api/v1/notifications/abc-123?app_id=app-9", "", {}, {"DELETE", "/api/v1/notifications/abc-123", "app-9", "", "", ""}},
        {"POST", "/api/v1/notifications", "{\"a\":1}", {{"Content-Type", "application/json"}, {"X-Custom", "yes"}},
         {"POST", "/api/v1/notifications", "", "{\"a\":1}", "application/json", "yes"}},
        {"PUT", "/things/7?app_id=x", "v=2", {}, {"PUT", "/things/7", "x", "v=2", "application/x-www-form-urlencoded", ""}},
        {"GET", "/plain", "", {{"X-Custom", "g"}}, {"GET", "/plain", "", "", "", "g"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        clearSeen();
        HttpResponse response = httpSend(c.method, m_server.url(c.target), c.body, c.headers);
        EXPECT_TRUE(response.ok()) << response.error;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "{\"id\":\"n1\"}");
        auto requests = seen();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.expected.method);
        EXPECT_EQ(requests[0].path, c.expected.path);
        EXPECT_EQ(requests[0].appId, c.expected.appId);
        EXPECT_EQ(requests[0].body, c.expected.body);
        EXPECT_EQ(requests[0].contentType, c.expected.contentType);
        EXPECT_EQ(requests[0].custom, c.expected.custom);
    }
}

TEST_F(HttpSend, MalformedMethodOrHeaderIsRefusedWithoutSending)
{
    struct Case {
        const char* name;
        std::string method;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* error;
    };
    // A bad part would alter the request text if it were written out as it stands: the name
    // "X-Custom: a" with the value "b" would read as the header X-Custom with the value "a: b".
    const std::vector<Case> cases = {
        {"space in method", "GET /x HTTP/1.1\r\nX:", {}, "invalid HTTP method"},
        {"empty method", "", {}, "invalid HTTP method"},
        {"line break in header value", "GET", {{"X-Custom", "a\r\nX-Injected: 1"}}, "invalid HTTP header"},
        {"colon in header name", "GET", {{"X-Custom: a", "b"}}, "invalid HTTP header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response = httpSend(c.method, m_server.url("/plain"), "", c.headers);
        EXPECT_FALSE(response.ok());
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.error, c.error);
    }
    // One check after the loop covers all the rows, as nothing clears the record between them.
    EXPECT_TRUE(seen().empty());
}

TEST_F(HttpSend, NonHttpSchemeIsRefused)
{
    HttpResponse response = httpSend("GET", "file:///etc/hostname");
    EXPECT_FALSE(response.ok());
    EXPECT_EQ(response.status, 0);
    // The wording of the error is left open here.
    EXPECT_NE(response.error, "");
}

} // namespace
} // namespace engine
