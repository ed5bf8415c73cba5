/*
 * Carries requests to curl and their answers back to the app. An asynchronous GET is announced to
 * the observer, handed to the worker thread and later delivered on the main thread, where a paced
 * answer waits for release() before the fault, the observer and the callback see it, in that
 * order. A synchronous request takes the same fault and observer steps on its calling thread.
 * Observer and fault share one locked slot, and an atomic counter tracks the asynchronous requests
 * still out.
 */
#include "engine/http/Http.hpp"

#include "engine/http/CurlTransfer.hpp"
#include "engine/http/HttpWorker.hpp"

#include <condition_variable>
#include <mutex>

namespace engine {

namespace {

// Set on the main thread, but httpSend may report from another one.
struct ObserverSlot {
    std::mutex mutex;
    HttpObserver observer;
    HttpFault fault;
};

ObserverSlot& observerSlot()
{
    static ObserverSlot slot;
    return slot;
}

// Returns a copy, so that the host's function runs without the mutex and may itself call
// setHttpObserver() or setHttpFault().
HttpObserver currentObserver()
{
    auto& slot = observerSlot();
    std::lock_guard lock(slot.mutex);
    return slot.observer;
}

// False when the host's fault drops the completion.
bool applyFault(const std::string& url, HttpResponse& response)
{
    HttpFault fault;
    {
        auto& slot = observerSlot();
        std::lock_guard lock(slot.mutex);
        fault = slot.fault;
    }
    return !fault || fault(url, response);
}

void reportStart(const std::string& method, const std::string& url)
{
    if (auto onStart = currentObserver().onStart)
        onStart(method, url);
}

void reportDone(const std::string& url, const HttpResponse& response)
{
    if (auto onDone = currentObserver().onDone)
        onDone(url, response);
}

std::atomic<std::size_t> s_out{0};

// Wakes waitBack(). Never destroyed: operations are handed back during static destruction too.
struct BackSignal {
    std::mutex mutex;
    std::condition_variable cv;
};

BackSignal& backSignal()
{
    static auto* signal = new BackSignal;
    return *signal;
}

// Main thread only.
HttpPacer& pacerSlot()
{
    static HttpPacer pacer;
    return pacer;
}

} // namespace

std::size_t httpRequestsOut()
{
    return s_out.load();
}

void HttpOperation::handedBack()
{
    // The worker, cancel() and the destructor may each get here; the exchange lets the first one
    // through, so the request leaves the count once.
    if (!m_out.exchange(false))
        return;
    --s_out;
    BackSignal& signal = backSignal();
    // Taken so that a waiter between its test and its sleep cannot miss the notice.
    { std::lock_guard lock(signal.mutex); }
    signal.cv.notify_all();
}

bool HttpOperation::waitBack(std::chrono::steady_clock::time_point deadline) const
{
    BackSignal& signal = backSignal();
    std::unique_lock lock(signal.mutex);
    return signal.cv.wait_until(lock, deadline, [this] { return !m_out.load(); });
}

bool HttpResponse::ok() const
{
    // A 200 whose transfer ended with an error text is not ok, and neither is status 0.
    return error.empty() && status > 0 && status < 400;
}

HttpOperation::HttpOperation(std::string url, Callback onDone, std::weak_ptr<HttpWorker> worker, bool paced)
    : m_url(std::move(url))
    , m_onDone(std::move(onDone))
    , m_worker(std::move(worker))
    , m_paced(paced)
{
    ++s_out;
}

HttpOperation::~HttpOperation()
{
    handedBack();
}

void HttpOperation::cancel()
{
    // Set before wake(), so that the woken worker finds the flag and aborts the transfer.
    if (m_cancelled.exchange(true))
        return;
    handedBack();
    m_onDone = nullptr;
    m_held.reset();
    if (auto worker = m_worker.lock())
        worker->wake();
}

void HttpOperation::deliver(HttpResponse response)
{
    if (m_cancelled.load() || m_done)
        return;
    if (m_paced && !m_released) {
        // Held as it came: the fault and the observer see it when release() delivers it again.
        m_held = std::move(response);
        return;
    }
    m_response = std::move(response);
    if (!applyFault(m_url, m_response)) {
        // m_done stays false, so to the app a dropped request looks like one still waiting.
        m_onDone = nullptr;
        return;
    }
    m_done = true;
    // Taken out so that its captures are released here, on the main thread, after the call.
    Callback onDone = std::move(m_onDone);
    m_onDone = nullptr;
    reportDone(m_url, m_response);
    if (onDone)
        onDone(m_response);
}

void HttpOperation::release()
{
    if (!m_paced || m_released)
        return;
    // Set before deliver(), which would otherwise hold the response again. If none has come yet,
    // the flag alone lets the later completion pass straight through.
    m_released = true;
    if (!m_held)
        return;
    HttpResponse response = std::move(*m_held);
    m_held.reset();
    deliver(std::move(response));
}

std::shared_ptr<HttpOperation> httpGet(const std::string& url, HttpOperation::Callback onDone,
                                       std::chrono::milliseconds timeout)
{
    reportStart("GET", url);
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    // Copied: the pacer may set another one.
    HttpPacer pacer = pacerSlot();
    // The completion goes through the main queue, so it does not run inside start(), before the
    // pacer has the operation.
    auto operation = HttpWorker::instance()->start(std::move(request), std::move(onDone), bool(pacer));
    if (pacer)
        pacer(operation);
    return operation;
}

void setHttpPacer(HttpPacer pacer)
{
    pacerSlot() = std::move(pacer);
}

HttpResponse httpSend(const std::string& method, const std::string& url, const std::string& body,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      std::chrono::milliseconds timeout)
{
    reportStart(method, url);
    CurlTransfer transfer({method, url, body, headers, timeout});
    HttpResponse response = transfer.perform();
    // A dropped answer of a synchronous request is one that never came.
    if (!applyFault(url, response))
        response = {0, "", "the answer never came"};
    // Unlike a dropped httpGet(), a dropped synchronous request is still reported, with status 0
    // and the error text.
    reportDone(url, response);
    return response;
}

void setHttpFault(HttpFault fault)
{
    auto& slot = observerSlot();
    std::lock_guard lock(slot.mutex);
    slot.fault = std::move(fault);
}

void setHttpObserver(HttpObserver observer)
{
    auto& slot = observerSlot();
    std::lock_guard lock(slot.mutex);
    slot.observer = std::move(observer);
}

} // namespace engine
