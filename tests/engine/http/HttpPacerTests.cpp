/*
 * Checks how a pacer holds back HTTP answers: an answer is delivered only once it has arrived and
 * its operation has been released, in either order. The fixture's pacer merely stores each
 * operation it is handed, and the tests call release() themselves. Answers come from a loopback
 * server, where one path replies at once and the other waits on a gate.
 */
#include "engine/http/Http.hpp"
#include "engine/http/LoopbackServer.hpp"
#include "engine/http/QueueHelpers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace engine {
namespace {

class HttpPacerTest : public testing::Test {
protected:
    void SetUp() override
    {
        mainQueue().newGeneration();
        setHttpObserver({});
        setHttpPacer([this](const std::shared_ptr<HttpOperation>& operation) { paced.push_back(operation); });
        m_server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        m_server.http().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            // Blocks the server's handler until a test or TearDown opens the gate.
            m_release.wait();
            res.set_content("late", "text/plain");
        });
        m_server.start();
    }

    void TearDown() override
    {
        // The pacer captures this fixture, so it must be unset before the fixture goes away.
        setHttpPacer({});
        // Opened before the stop, so that no handler is still waiting on the gate when the server
        // shuts down.
        m_release.open();
        m_server.stop();
    }

    // The answer has come and its hand-back job has run: only the pacer holds it now.
    void drainTheAnswer(HttpOperation& operation)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(operation.waitBack(std::chrono::steady_clock::now() + 10s));
        mainQueue().drain();
    }

    std::vector<std::shared_ptr<HttpOperation>> paced;
    test::LoopbackServer m_server;
    test::Gate m_release;
};

TEST_F(HttpPacerTest, TheAnswerWaitsForTheReleaseAndIsDeliveredOnceThen)
{
    int calls = 0;
    auto operation = httpGet(m_server.url("/ok"), [&](const HttpResponse& response) {
        ++calls;
        EXPECT_EQ(response.body, "hello");
    });
    ASSERT_EQ(paced.size(), 1u);
    EXPECT_EQ(paced[0], operation);
    drainTheAnswer(*operation);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(operation->isDone());
    // No longer out, yet not done: the answer is back but undelivered.
    EXPECT_FALSE(operation->isOut());

    operation->release();
    // No drain comes between, so the callback has run inside release() itself.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(operation->response().body, "hello");
    operation->release();
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpPacerTest, ReleasedBeforeTheAnswerComesItIsDeliveredAsItComes)
{
    auto operation = httpGet(m_server.url("/held"));
    // A deadline of now makes this a poll and not a wait.
    EXPECT_FALSE(operation->waitBack(std::chrono::steady_clock::now())) << "the server holds the answer";
    EXPECT_TRUE(operation->isOut());
    operation->release();
    // An early release delivers nothing by itself; it only lets the answer through when it
    // arrives.
    EXPECT_FALSE(operation->isDone());

    m_release.open();
    ASSERT_TRUE(test::drainUntil([&] { return operation->isDone(); }));
    EXPECT_EQ(operation->response().body, "late");
}

TEST_F(HttpPacerTest, ACancelledRequestIsNeverDeliveredByItsRelease)
{
    int calls = 0;
    auto operation = httpGet(m_server.url("/ok"), [&](const HttpResponse&) { ++calls; });
    drainTheAnswer(*operation);
    operation->cancel();
    operation->release();
    // Gives a delivery wrongly queued by the release its chance to run before the count is
    // checked.
    mainQueue().drain();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(operation->isDone());
}

TEST_F(HttpPacerTest, WithoutAPacerTheAnswerIsDeliveredAsItComes)
{
    // Takes out the pacer that SetUp installed, so no release() is needed below.
    setHttpPacer({});
    auto operation = httpGet(m_server.url("/ok"));
    EXPECT_TRUE(paced.empty());
    ASSERT_TRUE(test::drainUntil([&] { return operation->isDone(); }));
    EXPECT_EQ(operation->response().body, "hello");
}

} // namespace
} // namespace engine
