/*
 * Tests the life of an asynchronous GET against a loopback server: when its completion is
 * delivered, on which thread, and what stops it. The completion is posted to the main queue and
 * runs when the test drains it, so the tests choose between waiting with and without draining to
 * look at the moments in between. Gates let a test hold the server's answer to /held until it has
 * cancelled the request or started a new queue generation.
 */
#include "engine/http/Http.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "engine/http/QueueHelpers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace engine {
namespace {

class HttpGet : public testing::Test {
protected:
    void SetUp() override
    {
        // Completions of requests started before this call are dropped, so one left over from an
        // earlier test cannot turn up in this one.
        mainQueue().newGeneration();
        setHttpObserver({});
        m_server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        m_server.http().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            m_heldEntered.open();
            m_release.wait();
            res.set_content("late", "text/plain");
        });
        // Answers only once the held response has been written (or failed to be), so that
        // a held response that was not aborted would reach the client first.
        m_server.http().Get("/after-held", [this](const httplib::Request&, httplib::Response& res) {
            m_heldWritten.wait();
            res.set_content("after", "text/plain");
        });
        m_server.http().set_logger([this](const httplib::Request& req, const httplib::Response&) {
            if (req.path == "/held")
                m_heldWritten.open();
        });
        m_server.start();
    }

    void TearDown() override
    {
        // An observer set by a test refers to its locals, which are gone by now.
        setHttpObserver({});
        // Both gates open before stop(), which joins the server thread and would otherwise wait
        // for handlers still blocked on them. The gates are also destroyed before m_server, so the
        // server has to be stopped here.
        m_release.open();
        m_heldWritten.open();
        m_server.stop();
    }

    // Starts a held request, applies what should stop its delivery, then lets the server
    // answer and checks that nothing arrives.
    void expectHeldRequestNotDelivered(const std::function<void(HttpOperation&)>& stopDelivery)
    {
        int calls = 0;
        auto held = httpGet(m_server.url("/held"), [&](const HttpResponse&) { ++calls; });
        // Makes sure the server has the request, so that stopDelivery acts on one in flight and
        // not on one still being set up.
        ASSERT_TRUE(m_heldEntered.wait());
        stopDelivery(*held);
        m_release.open();

        auto after = httpGet(m_server.url("/after-held"));
        ASSERT_TRUE(test::drainUntil([&] { return after->isDone(); }));
        EXPECT_EQ(after->response().body, "after");
        // A little more draining for a job posted in the same round as the later one.
        for (int i = 0; i < 5; ++i) {
            mainQueue().waitFor(20ms);
            mainQueue().drain();
        }
        EXPECT_EQ(calls, 0);
        // A stopped request stays not done, so waiting for isDone() after a cancel would run into
        // the time limit.
        EXPECT_FALSE(held->isDone());
    }

    test::LoopbackServer m_server;
    test::Gate m_heldEntered;
    test::Gate m_release;
    test::Gate m_heldWritten;
};

TEST_F(HttpGet, CompletionRunsOnlyWhenTheMainThreadDrainsTheQueue)
{
    int calls = 0;
    std::thread::id calledOn;
    auto operation = httpGet(m_server.url("/ok"), [&](const HttpResponse& response) {
        ++calls;
        calledOn = std::this_thread::get_id();
        EXPECT_EQ(response.body, "hello");
    });

    ASSERT_TRUE(test::waitUntilPosted());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(operation->isDone());

    EXPECT_EQ(mainQueue().drain(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(operation->response().status, 200);
}

TEST_F(HttpGet, EmptyCallbackStillCompletesTheOperation)
{
    auto operation = httpGet(m_server.url("/ok"));
    ASSERT_TRUE(test::drainUntil([&] { return operation->isDone(); }));
    EXPECT_TRUE(operation->response().ok());
    EXPECT_EQ(operation->response().body, "hello");
}

TEST_F(HttpGet, CancelledRequestIsNeverDelivered)
{
    expectHeldRequestNotDelivered([](HttpOperation& operation) {
        operation.cancel();
        EXPECT_TRUE(operation.isCancelled());
    });
}

TEST_F(HttpGet, CancelAfterTheResponseIsPostedStillStopsTheCallback)
{
    int calls = 0;
    auto operation = httpGet(m_server.url("/ok"), [&](const HttpResponse&) { ++calls; });
    // The completion is already queued here, so cancel() has to be honoured when the job runs, not
    // just when it is posted.
    ASSERT_TRUE(test::waitUntilPosted());
    operation->cancel();
    mainQueue().drain();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(operation->isDone());
}

TEST_F(HttpGet, CompletionStartedByAnEarlierProcessIsDropped)
{
    expectHeldRequestNotDelivered([](HttpOperation&) { mainQueue().newGeneration(); });
}

TEST_F(HttpGet, RequestRunsToItsEndWhenTheHandleIsDropped)
{
    int calls = 0;
    // The returned handle is destroyed at the end of this statement, so the request cannot depend
    // on it to stay alive.
    httpGet(m_server.url("/ok"), [&](const HttpResponse& response) {
        ++calls;
        EXPECT_TRUE(response.ok());
    });
    ASSERT_TRUE(test::drainUntil([&] { return calls == 1; }));
}

TEST_F(HttpGet, ObserverSeesEachStartAndCompletionOnTheMainThread)
{
    std::vector<std::string> events;
    auto mainThread = std::this_thread::get_id();
    setHttpObserver({
        [&](const std::string& method, const std::string& url) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            events.push_back("start " + method + " " + url);
        },
        [&](const std::string& url, const HttpResponse& response) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            events.push_back("done " + url + " " + std::to_string(response.status));
        },
    });

    std::string url = m_server.url("/ok");
    auto operation = httpGet(url, [&](const HttpResponse&) { events.push_back("callback"); });
    // The start is reported inside httpGet, before any draining.
    EXPECT_EQ(events, std::vector<std::string>{"start GET " + url});
    ASSERT_TRUE(test::drainUntil([&] { return operation->isDone(); }));
    // Runs to its end before returning and reports both events without a drain. The fixture has no
    // DELETE route, so the expected status below is taken from this response.
    HttpResponse sent = httpSend("DELETE", url);

    EXPECT_EQ(events, (std::vector<std::string>{"start GET " + url, "done " + url + " 200", "callback", "start DELETE " + url,
                                                "done " + url + " " + std::to_string(sent.status)}));
}

struct OutCase {
    const char* how;
    void (*meanwhile)(HttpOperation&); // while the server holds the response
    std::size_t queued;                // completions on the queue once the request is not out
};

class HttpRequestsOut : public HttpGet, public testing::WithParamInterface<OutCase> {};

// Out from its start until its completion is on the main queue or none will come, never
// neither: a loop that idles only while a request is out cannot miss its response.
TEST_P(HttpRequestsOut, UntilTheCompletionIsQueuedOrNoneWillCome)
{
    const OutCase& c = GetParam();
    auto held = httpGet(m_server.url("/held"));
    EXPECT_EQ(httpRequestsOut(), 1u);
    ASSERT_TRUE(m_heldEntered.wait());
    EXPECT_EQ(httpRequestsOut(), 1u);
    c.meanwhile(*held);
    m_release.open();
    // Spins, so that it looks at the queue as soon as the count drops.
    auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (httpRequestsOut() != 0)
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
    // The completion has to be posted before the count drops; in the other order this read could
    // find 0 jobs where the answered row expects 1.
    EXPECT_EQ(mainQueue().pending(), c.queued);
    EXPECT_FALSE(held->isDone());
    mainQueue().drain();
    EXPECT_EQ(held->isDone(), c.queued == 1);
}

// The last argument turns the how field into the test's name suffix, so it must be unique among
// the rows and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Ends, HttpRequestsOut,
                         testing::Values(OutCase{"answered", [](HttpOperation&) {}, 1},
                                         OutCase{"cancelled",
                                                 [](HttpOperation& operation) {
                                                     operation.cancel();
                                                     // A cancel ends the count at once, while the server
                                                     // still holds the answer.
                                                     EXPECT_EQ(httpRequestsOut(), 0u);
                                                 },
                                                 0},
                                         OutCase{"startedByAnEarlierProcess", [](HttpOperation&) { mainQueue().newGeneration(); }, 0}),
                         [](const testing::TestParamInfo<OutCase>& info) { return std::string(info.param.how); });

TEST_F(HttpGet, ProcessExitsCleanlyWithARequestInFlight)
{
    // The threadsafe style runs the test again from the start in a new process, which then has its
    // own server threads; a plain fork would carry over just the calling thread. Exit code 2 tells
    // a request that never reached the server from a clean exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto operation = httpGet(m_server.url("/held"));
            if (!m_heldEntered.wait())
                std::exit(2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace engine
