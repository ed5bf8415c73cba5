/*
 * Checks that the simulator's event stream survives text that is not valid UTF-8 and a handler
 * that throws while a wait is running. Bad bytes enter from three sides: a raw socket server's
 * status line, a parser's error message and a stored preference. In these cases the reported text
 * must hold U+FFFD where the bad bytes were. The last test throws from the event callback, then
 * sends further commands to show that the session still answers.
 */
#include "SimFixture.hpp"

#include "engine/prefs/PrefStore.hpp"
#include "sdk/Sandbox.hpp"
#include "sdk/firebase/SandboxFirebaseSdk.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace simtest {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// A game host on 127.0.0.1 that answers every request with the same raw bytes, so that it can
// send what no HTTP library would: a status line that is not text.
class RawReplyHost {
public:
    explicit RawReplyHost(std::string reply)
        : m_reply(std::move(reply))
    {
        // The port stays zero in the address, so the system picks a free one, and getsockname then
        // reads it back for url(). The thread starts last because serve() needs a listening
        // socket.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on a loopback port");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawReplyHost()
    {
        // The flag is set before the shutdown so that the loop ends even if accept had just
        // returned a client. The join precedes the close, so serve() never calls accept on a
        // closed descriptor.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR); // wakes accept
        m_thread.join();
        ::close(m_fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    void serve()
    {
        while (!m_stop) {
            int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            // The request is read once and ignored; the same reply goes out whatever was asked.
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            (void)::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct SimEvents : SimFixture {};

TEST_F(SimEvents, AStatusLineThatIsNotTextIsWrittenWithItsBytesReplaced)
{
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so each one becomes its own U+FFFD, two in
    // all. Content-Length 2 matches the body "no".
    RawReplyHost host("HTTP/1.1 500 \xff\xfe\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
    sim::Options options;
    options.gameHost = host.url();
    boot(options);
    auto out = until("http_done", {{"status", 500}});
    json done = only(out, "http_done").at(0);
    EXPECT_EQ(done["url"], host.url() + "/static.json");
    EXPECT_EQ(done["error"], std::string("HTTP/1.1 500 ") + kReplacement + kReplacement);
    EXPECT_TRUE(only(out, "error").empty());
    EXPECT_EQ(only(run({{"do", "frames"}, {"n", 2}}), "done").size(), 1u);
}

TEST_F(SimEvents, ANonFatalRecordWhoseTextHoldsACutCharacterStillArrives)
{
    boot();
    reachGamePageAsGuest();
    // The parser's error quotes the one byte of "é" it read: half a character.
    auto out = page("logevent://log_appsflyer?key=k&params=%7B%22a%22%3A%C3%A9%7D");
    // The record may come out in a later frame than the page message, so the events of two more
    // frames are added before counting.
    auto more = run({{"do", "frames"}, {"n", 2}});
    out.insert(out.end(), more.begin(), more.end());
    auto nonfatal = only(out, "nonfatal");
    ASSERT_EQ(nonfatal.size(), 1u);
    std::string message = nonfatal[0]["message"];
    EXPECT_NE(message.find(std::string("\"a\":") + kReplacement), std::string::npos) << message;

    auto* firebase = dynamic_cast<sdk::SandboxFirebaseSdk*>(sdk::findSandbox("firebase"));
    ASSERT_NE(firebase, nullptr);
    auto crashes = firebase->crashes();
    ASSERT_FALSE(crashes.empty());
    EXPECT_NE(crashes.back().message.find("invalid literal"), std::string::npos);
}

TEST_F(SimEvents, AStoredTextThatIsNotUtf8IsReportedWithItsBytesReplaced)
{
    boot();
    // 0xC3 opens a two-byte character whose second byte is absent, so "ab" stays and one U+FFFD
    // follows.
    engine::prefs().setString("broken", "ab\xC3");
    json prefs = report("prefs");
    EXPECT_EQ(prefs["entries"]["broken"], std::string("ab") + kReplacement);
}

TEST_F(SimEvents, AnErrorThatLeavesAnUntilEndsItsWaitAndTheNextCommandsWork)
{
    boot();
    bool failed = false;
    // The flag makes the callback throw for the first http_done alone; the download after the
    // restart below must pass through untouched.
    onEvent = [&failed](const json& e) {
        if (e["ev"] == "http_done" && !failed) {
            failed = true;
            throw std::runtime_error("the writer failed");
        }
    };
    auto out = run({{"do", "until"}, {"ev", "scene"}, {"match", {{"name", "IntroScene"}}}, {"timeout", 15}});
    auto errors = only(out, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["do"], "until");
    EXPECT_EQ(errors[0]["message"], "the writer failed");
    // The failed wait still ends with one "done", so a caller reading up to that event does not
    // hang.
    EXPECT_EQ(only(out, "done").size(), 1u);

    // Events after it are matched by the next wait, not by the one that ended.
    EXPECT_EQ(only(run({{"do", "frames"}, {"n", 2}}), "done").size(), 1u);
    run({{"do", "restart"}});
    until("http_done", {{"status", 200}});
}

} // namespace
} // namespace simtest
