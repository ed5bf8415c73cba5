/*
 * Runs asynchronous requests on one thread around a curl multi handle. start() puts a request and
 * the current queue generation on a pending list and wakes the thread; run() takes the list over,
 * adds the transfers to curl, removes cancelled ones and posts finished responses to the main
 * queue. The mutex guards the pending list and the stop flag, while the transfers in progress
 * belong to the thread alone. The thread must be joined before the multi handle is cleaned up.
 */
#include "engine/http/HttpWorker.hpp"

#include "engine/MainQueue.hpp"

#include <unordered_map>

namespace engine {

namespace {

// curl_multi_poll also returns for curl's own timers, so this only bounds an idle wait.
constexpr int kIdlePollMs = 1000;

// A transfer in progress. The shared_ptr keeps the operation alive when the caller has dropped its
// handle; the unique_ptr keeps the CurlTransfer at one address while the entry moves into the map.
struct Active {
    std::shared_ptr<HttpOperation> operation;
    std::unique_ptr<CurlTransfer> transfer;
    std::uint64_t generation;
};

} // namespace

std::shared_ptr<HttpWorker> HttpWorker::instance()
{
    struct Holder {
        Holder()
        {
            // Touch the queue first: statics are destroyed in reverse order, so the worker
            // is stopped while the queue it posts to still exists.
            mainQueue();
            ensureCurlGlobal();
            worker = std::make_shared<HttpWorker>();
        }
        // Explicit, since a shared_ptr held elsewhere could keep the worker and its thread running
        // past this point.
        ~Holder() { worker->stop(); }
        std::shared_ptr<HttpWorker> worker;
    };
    static Holder holder;
    return holder.worker;
}

HttpWorker::HttpWorker()
    : m_multi(curl_multi_init())
{
    if (m_multi)
        m_thread = std::thread([this] { run(); });
}

HttpWorker::~HttpWorker()
{
    stop();
    if (m_multi)
        curl_multi_cleanup(m_multi);
}

std::shared_ptr<HttpOperation> HttpWorker::start(HttpRequest request, HttpOperation::Callback onDone, bool paced)
{
    std::shared_ptr<HttpOperation> operation(new HttpOperation(request.url, std::move(onDone), weak_from_this(), paced));
    std::uint64_t generation = mainQueue().generation();
    if (!m_multi) {
        // Posted rather than called, so that onDone does not run inside httpGet() in this case
        // either.
        mainQueue().postFor(generation, [operation] { operation->deliver({0, "", "curl_multi_init failed"}); });
        operation->handedBack();
        return operation;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            operation->handedBack();
            return operation;
        }
        m_pending.push_back({operation, std::move(request), generation});
    }
    // Outside the block above, since wake() locks the same non-recursive mutex.
    wake();
    return operation;
}

void HttpWorker::wake()
{
    std::lock_guard lock(m_mutex);
    if (m_multi && !m_stopping)
        curl_multi_wakeup(m_multi);
}

void HttpWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }
    // Joined without the mutex, which run() needs in order to see m_stopping.
    if (m_thread.joinable())
        m_thread.join();
    std::vector<Pending> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Requests that run() never took. start() adds none once m_stopping is set, so the list
        // stays empty from here.
        dropped.swap(m_pending);
    }
    for (auto& pending : dropped)
        pending.operation->handedBack();
}

void HttpWorker::run()
{
    std::unordered_map<CURL*, Active> active;

    // Counted out until after the post, so that a response is always either out or queued.
    auto complete = [](Active& entry, HttpResponse response) {
        if (!entry.operation->isCancelled()) {
            // deliver() checks cancellation again on the main thread, where cancel() is called.
            mainQueue().postFor(entry.generation, [operation = entry.operation, response = std::move(response)]() mutable {
                operation->deliver(std::move(response));
            });
        }
        entry.operation->handedBack();
    };

    for (;;) {
        std::vector<Pending> incoming;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
            // Swapped out so that curl works without the lock and start() does not wait for it.
            incoming.swap(m_pending);
        }

        for (auto& pending : incoming) {
            Active entry{std::move(pending.operation), std::make_unique<CurlTransfer>(std::move(pending.request)), pending.generation};
            if (!entry.transfer->setupError().empty()) {
                complete(entry, {0, "", entry.transfer->setupError()});
                continue;
            }
            if (CURLMcode code = curl_multi_add_handle(m_multi, entry.transfer->handle()); code != CURLM_OK) {
                complete(entry, {0, "", curl_multi_strerror(code)});
                continue;
            }
            CURL* handle = entry.transfer->handle();
            active.emplace(handle, std::move(entry));
        }

        // Aborting here closes the connection now rather than when the server answers.
        for (auto it = active.begin(); it != active.end();) {
            if (it->second.operation->isCancelled()) {
                it->second.operation->handedBack();
                // Taken off the multi handle before the erase destroys the transfer.
                curl_multi_remove_handle(m_multi, it->first);
                it = active.erase(it);
            } else {
                ++it;
            }
        }

        int running = 0;
        curl_multi_perform(m_multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // The message is gone once its handle is removed; copy what is needed first.
            CURL* handle = message->easy_handle;
            CURLcode result = message->data.result;
            auto it = active.find(handle);
            if (it == active.end())
                continue;
            curl_multi_remove_handle(m_multi, handle);
            complete(it->second, it->second.transfer->finish(result));
            active.erase(it);
        }

        // curl remembers a wakeup sent since the list was taken and ends this poll at once, so a
        // new request or a cancellation does not wait out the 1000 ms.
        curl_multi_poll(m_multi, nullptr, 0, kIdlePollMs, nullptr);
    }

    // Transfers cut off by stop() get no completion, but they leave the count, and their handles
    // come off before `active` is destroyed.
    for (auto& [handle, entry] : active) {
        entry.operation->handedBack();
        curl_multi_remove_handle(m_multi, handle);
    }
}

} // namespace engine
