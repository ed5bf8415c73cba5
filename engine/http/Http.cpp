#include "engine/http/Http.hpp"

#include "engine/http/CurlTransfer.hpp"
#include "engine/http/HttpWorker.hpp"

#include <mutex>

namespace engine {

namespace {

// Set on the main thread, but httpSend may report from another one.
struct ObserverSlot {
    std::mutex mutex;
    HttpObserver observer;
};

ObserverSlot& observerSlot()
{
    static ObserverSlot slot;
    return slot;
}

HttpObserver currentObserver()
{
    auto& slot = observerSlot();
    std::lock_guard lock(slot.mutex);
    return slot.observer;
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

} // namespace

std::size_t httpRequestsOut()
{
    return s_out.load();
}

void HttpOperation::handedBack()
{
    if (m_out.exchange(false))
        --s_out;
}

bool HttpResponse::ok() const
{
    return error.empty() && status > 0 && status < 400;
}

HttpOperation::HttpOperation(std::string url, Callback onDone, std::weak_ptr<HttpWorker> worker)
    : m_url(std::move(url))
    , m_onDone(std::move(onDone))
    , m_worker(std::move(worker))
{
    ++s_out;
}

HttpOperation::~HttpOperation()
{
    handedBack();
}

void HttpOperation::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    handedBack();
    m_onDone = nullptr;
    if (auto worker = m_worker.lock())
        worker->wake();
}

void HttpOperation::deliver(HttpResponse response)
{
    if (m_cancelled.load() || m_done)
        return;
    m_response = std::move(response);
    m_done = true;
    // Taken out so that its captures are released here, on the main thread, after the call.
    Callback onDone = std::move(m_onDone);
    m_onDone = nullptr;
    reportDone(m_url, m_response);
    if (onDone)
        onDone(m_response);
}

std::shared_ptr<HttpOperation> httpGet(const std::string& url, HttpOperation::Callback onDone,
                                       std::chrono::milliseconds timeout)
{
    reportStart("GET", url);
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    return HttpWorker::instance()->start(std::move(request), std::move(onDone));
}

HttpResponse httpSend(const std::string& method, const std::string& url, const std::string& body,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      std::chrono::milliseconds timeout)
{
    reportStart(method, url);
    CurlTransfer transfer({method, url, body, headers, timeout});
    HttpResponse response = transfer.perform();
    reportDone(url, response);
    return response;
}

void setHttpObserver(HttpObserver observer)
{
    auto& slot = observerSlot();
    std::lock_guard lock(slot.mutex);
    slot.observer = std::move(observer);
}

} // namespace engine
