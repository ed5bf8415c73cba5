/*
 * Runs one table of outcomes through both httpGet and httpSend, so that the two report success,
 * redirect, error status, refused connection and time-out alike. The asynchronous test drains the
 * main queue until the operation is done and checks the response handed to the callback as well as
 * the one kept by the operation; the synchronous test checks the returned response.
 */
#include "engine/http/Http.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "engine/http/QueueHelpers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace engine {
namespace {

class HttpOutcome : public testing::Test {
protected:
    void SetUp() override
    {
        mainQueue().newGeneration();
        m_server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        m_server.http().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        m_server.http().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            m_release.wait();
            res.set_content("late", "text/plain");
        });
        m_server.start();
    }

    void TearDown() override
    {
        // Frees a handler that the timed-out client left waiting; stop() joins the server thread
        // and would be held up by it.
        m_release.open();
        m_server.stop();
    }

    struct Case {
        const char* name;
        std::string url;
        long status;
        std::string body;
        bool ok;
        std::string errorPart; // "" means no error at all
        std::chrono::milliseconds timeout = 5s;
    };

    // The addresses hold the port picked by start(), so the rows are built on demand and not as
    // static data.
    std::vector<Case> cases()
    {
        std::string refused = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/ok";
        return {
            {"200 with a body", m_server.url("/ok"), 200, "hello", true, ""},
            {"redirect is followed", m_server.url("/moved"), 200, "hello", true, ""},
            {"404 is a failure naming the status", m_server.url("/missing"), 404, "", false, "HTTP/1.1 404 Not Found"},
            {"refused connection has no status", refused, 0, "", false, "Couldn't connect to server"},
            {"time-out ends the request", m_server.url("/held"), 0, "", false, "timed out", 200ms},
        };
    }

    static void expectOutcome(const Case& c, const HttpResponse& response)
    {
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.ok(), c.ok);
        if (c.errorPart.empty()) {
            EXPECT_EQ(response.error, "");
            EXPECT_EQ(response.body, c.body);
        } else {
            // The body is not compared for failures, so the empty body in those rows states no
            // expectation.
            EXPECT_THAT(response.error, HasSubstr(c.errorPart));
        }
    }

    test::LoopbackServer m_server;
    test::Gate m_release;
};

TEST_F(HttpOutcome, AsynchronousGetReportsSuccessAndEachKindOfFailure)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        std::optional<HttpResponse> delivered;
        auto operation = httpGet(c.url, [&](const HttpResponse& r) { delivered = r; }, c.timeout);
        ASSERT_TRUE(test::drainUntil([&] { return operation->isDone(); }));
        ASSERT_TRUE(delivered.has_value());
        expectOutcome(c, *delivered);
        expectOutcome(c, operation->response());
        // Keeps the address asked for: in the redirect row this is /moved, though the body came
        // from /ok.
        EXPECT_EQ(operation->url(), c.url);
    }
}

TEST_F(HttpOutcome, SynchronousGetReportsSuccessAndEachKindOfFailure)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        expectOutcome(c, httpSend("GET", c.url, "", {}, c.timeout));
    }
}

} // namespace
} // namespace engine
