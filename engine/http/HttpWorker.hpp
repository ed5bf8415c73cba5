#pragma once

// Internal to engine/http: the thread that runs every asynchronous request.

#include "engine/http/CurlTransfer.hpp"
#include "engine/http/Http.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// One thread driving all transfers through a curl multi handle, so a fixed thread serves
// any number of requests and shutdown only has to wake one poll. It lives until static
// destruction, where it is stopped and joined before mainQueue() goes away.
class HttpWorker : public std::enable_shared_from_this<HttpWorker> {
public:
    // Starts the thread on first use.
    static std::shared_ptr<HttpWorker> instance();

    HttpWorker();
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    // Call on the main thread: the completion belongs to the queue generation current now.
    // A paced operation holds its completion until released (setHttpPacer).
    std::shared_ptr<HttpOperation> start(HttpRequest request, HttpOperation::Callback onDone, bool paced = false);

    // Any thread: makes the worker look at its transfers again (a new one, a cancellation).
    void wake();
    // Aborts every transfer without delivering it and joins the thread. Idempotent.
    void stop();

private:
    struct Pending {
        std::shared_ptr<HttpOperation> operation;
        HttpRequest request;
        std::uint64_t generation;
    };

    void run();

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<Pending> m_pending;
    std::thread m_thread;
};

} // namespace engine
