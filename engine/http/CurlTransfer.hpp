#pragma once

// Internal to engine/http: the one place that sets up a libcurl handle, shared by the
// synchronous and the asynchronous paths.

#include "engine/http/Http.hpp"

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace engine {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds timeout{0};
};

// curl_global_init, exactly once, from whichever thread gets here first.
void ensureCurlGlobal();

// A configured easy handle and what it collects. curl keeps pointers into it, so it stays
// at one address for its life; remove it from any multi handle before destroying it.
class CurlTransfer {
public:
    explicit CurlTransfer(HttpRequest request);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // "" when the handle is ready to run; otherwise why the request cannot be sent.
    const std::string& setupError() const { return m_setupError; }
    CURL* handle() const { return m_handle; }

    // Runs the transfer on the calling thread.
    HttpResponse perform();
    // The response once curl has finished the transfer with the given result.
    HttpResponse finish(CURLcode result);

private:
    void setup();
    template<typename T>
    void option(CURLoption name, T value); // keeps the first failure in m_setupError

    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    HttpRequest m_request;
    CURL* m_handle = nullptr;
    curl_slist* m_headerList = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    std::string m_body;
    std::string m_statusLine;
    std::string m_setupError;
};

} // namespace engine
