#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

struct HttpResponse {
    long status = 0;   // HTTP status, 0 when no response arrived
    std::string body;
    std::string error; // "" on success; curl's error text, or the status line of an error status
    std::string finalUrl; // where the response came from, after redirects; "" when none arrived

    // A response arrived, completely, with a status below 400.
    bool ok() const;
};

class HttpWorker;

// One asynchronous request. Its completion runs on the main thread through mainQueue(),
// in the process (queue generation) that started it.
class HttpOperation {
public:
    using Callback = std::function<void(const HttpResponse&)>;

    HttpOperation(const HttpOperation&) = delete;
    HttpOperation& operator=(const HttpOperation&) = delete;
    ~HttpOperation();

    // Main thread: true once the completion has been delivered. A cancelled operation that
    // was not done yet never becomes done.
    bool isDone() const { return m_done; }
    const HttpResponse& response() const { return m_response; }

    // Main thread. The completion is never delivered after this and the transfer is aborted.
    // The callback is released here, so its captures go on the main thread.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    const std::string& url() const { return m_url; }

    // Still on the network: its completion is neither on the main queue yet nor known never
    // to come (httpRequestsOut() counts it).
    bool isOut() const { return m_out.load(); }
    // Any thread: blocks until the operation is no longer out, or until the deadline. True
    // when it is no longer out.
    bool waitBack(std::chrono::steady_clock::time_point deadline) const;

    // Main thread, for an operation started while a pacer was set (setHttpPacer): the
    // completion reaches the app now if it has come, and otherwise as soon as it comes.
    void release();

private:
    friend class HttpWorker;

    HttpOperation(std::string url, Callback onDone, std::weak_ptr<HttpWorker> worker, bool paced);
    void deliver(HttpResponse response);
    // The request is no longer out: its completion is on the main queue, or none will come.
    void handedBack();

    const std::string m_url;
    Callback m_onDone;
    std::weak_ptr<HttpWorker> m_worker;

    std::atomic<bool> m_cancelled = false; // the only member the worker reads
    std::atomic<bool> m_out = true;        // still in httpRequestsOut()
    bool m_done = false;
    HttpResponse m_response;
    // Main thread: a paced completion waits in m_held until release().
    const bool m_paced;
    bool m_released = false;
    std::optional<HttpResponse> m_held;
};

// Asynchronous GET on a worker thread; call on the main thread. onDone (may be empty) runs
// on the main thread when the queue is drained. A time-out of zero means none.
// The request runs to its end even if the returned handle is dropped.
std::shared_ptr<HttpOperation> httpGet(const std::string& url, HttpOperation::Callback onDone = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Synchronous request with a method ("GET", "DELETE", "POST", ...), an optional body and
// headers, and a bounded time-out. Blocks the calling thread.
HttpResponse httpSend(const std::string& method, const std::string& url, const std::string& body = "",
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Asynchronous requests actually out: started and neither handed back to the main thread's
// queue, cancelled nor dropped. At zero nothing more can arrive from the network, so a loop
// that idles on the queue for a response need not wait.
std::size_t httpRequestsOut();

// Lets hosts and the simulator report traffic. For httpGet both calls come on the main
// thread (onDone with the completion; a cancelled request has none). httpSend reports on
// its calling thread, which for the app is the main thread.
struct HttpObserver {
    std::function<void(const std::string& method, const std::string& url)> onStart;
    std::function<void(const std::string& url, const HttpResponse&)> onDone;
};
void setHttpObserver(HttpObserver observer); // empty = none

// Lets a host fail requests on purpose: it sees each completion before the app does, may
// change it, and returns false to drop it (the app then never hears of the request, as a
// process killed meanwhile would not). httpGet's come on the main thread, httpSend's on its
// calling thread.
using HttpFault = std::function<bool(const std::string& url, HttpResponse& response)>;
void setHttpFault(HttpFault fault); // empty = none

// Lets a host on a manual clock decide when completions reach the app. While one is set,
// every httpGet hands its operation to it on the main thread as it starts, and the
// operation's completion, once it has come, waits until the host calls release().
using HttpPacer = std::function<void(const std::shared_ptr<HttpOperation>& operation)>;
void setHttpPacer(HttpPacer pacer); // main thread; empty = completions arrive as they come

} // namespace engine
