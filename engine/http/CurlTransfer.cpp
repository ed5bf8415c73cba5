/*
 * Turns an HttpRequest into a configured curl easy handle, and what curl delivers into an
 * HttpResponse. The constructor checks the request and sets the options; a failure there is kept
 * in m_setupError instead of being thrown. While curl runs, the two callbacks gather the body and
 * the latest status line in the object. perform() runs the transfer and passes its result to
 * finish(); a caller that drives the handle itself calls finish() with curl's result. finish()
 * moves the collected body out, so it is meant to be called once.
 */
#include "engine/http/CurlTransfer.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace engine {

namespace {

constexpr long kMaxRedirects = 5;
// Redirects may not lead to file:, ftp: or anything else curl happens to speak.
constexpr const char* kProtocols = "http,https";

bool isTokenChar(unsigned char c)
{
    // isalnum is undefined for negative values other than EOF, hence the unsigned parameter.
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    // all_of is true for an empty range, so emptiness has to be refused separately.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// A CR or LF in a value would let the caller smuggle extra header lines.
bool isHeaderValue(std::string_view text)
{
    // The explicit length 3 keeps the NUL in the set. A NUL in a value would cut the header short,
    // because the line goes to curl as a C string.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first, because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimEnd(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

void ensureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlTransfer::CurlTransfer(HttpRequest request)
    : m_request(std::move(request))
{
    // Must come before setup(), which creates the easy handle.
    ensureCurlGlobal();
    setup();
}

CurlTransfer::~CurlTransfer()
{
    // The handle goes first, since it still points to the header list.
    if (m_handle)
        curl_easy_cleanup(m_handle);
    curl_slist_free_all(m_headerList);
}

template<typename T>
void CurlTransfer::option(CURLoption name, T value)
{
    // Once something has failed, later options are skipped. So setup() can set them in a row
    // without checking each, and the first error is the one reported.
    if (!m_setupError.empty())
        return;
    if (CURLcode code = curl_easy_setopt(m_handle, name, value); code != CURLE_OK)
        m_setupError = curl_easy_strerror(code);
}

void CurlTransfer::setup()
{
    const std::string& method = m_request.method;
    // The method goes into the request line, so the token rule keeps spaces and line breaks out of
    // it.
    if (!isToken(method)) {
        m_setupError = "invalid HTTP method";
        return;
    }
    bool hasExpect = false;
    for (const auto& [name, value] : m_request.headers) {
        if (!isToken(name) || !isHeaderValue(value)) {
            m_setupError = "invalid HTTP header";
            return;
        }
        hasExpect = hasExpect || equalsIgnoringCase(name, "Expect");
    }

    m_handle = curl_easy_init();
    if (!m_handle) {
        m_setupError = "curl_easy_init failed";
        return;
    }

    option(CURLOPT_URL, m_request.url.c_str());
    // Worker threads must never get SIGALRM from a resolver time-out.
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_ERRORBUFFER, m_errorBuffer);
    option(CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    option(CURLOPT_WRITEDATA, this);
    option(CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    option(CURLOPT_HEADERDATA, this);
    option(CURLOPT_PROTOCOLS_STR, kProtocols);
    option(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    option(CURLOPT_FOLLOWLOCATION, 1L);
    option(CURLOPT_MAXREDIRS, kMaxRedirects);
    option(CURLOPT_ACCEPT_ENCODING, "");
    // curl takes 0 as no time-out. A negative value is raised to that: -5 ms becomes 0, while 30 s
    // becomes 30000.
    option(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::chrono::milliseconds::rep>(0, m_request.timeout.count())));
    // curl's defaults already; spelled out so that nobody takes them for an omission.
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);

    const std::string& body = m_request.body;
    if (method == "HEAD") {
        option(CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !body.empty()) {
        // A POST with an empty body still comes here, to send a length of 0. Setting the fields
        // turns the request into a POST, so any other method is then put back by name: a GET with
        // a body ends up as GET, and a DELETE without one sets only the name.
        if (!body.empty() || method == "POST") {
            option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            // curl does not copy these bytes, so m_request.body must stay unchanged while the
            // handle can run. The explicit size lets the body contain NUL bytes.
            option(CURLOPT_POSTFIELDS, body.data());
        }
        if (method != "POST")
            option(CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    std::vector<std::string> lines;
    // curl would otherwise wait for "100 Continue" before sending a large body.
    if (!hasExpect)
        lines.emplace_back("Expect:");
    for (const auto& [name, value] : m_request.headers)
        lines.push_back(value.empty() ? name + ";" : name + ": " + value); // "Name;" is curl's empty header
    for (const auto& line : lines) {
        // The append copies the text, so `lines` may go away afterwards. On failure it returns
        // null and leaves the old list intact; m_headerList still holds that list for the
        // destructor to free.
        curl_slist* next = curl_slist_append(m_headerList, line.c_str());
        if (!next) {
            m_setupError = "out of memory";
            return;
        }
        m_headerList = next;
    }
    option(CURLOPT_HTTPHEADER, m_headerList);
}

HttpResponse CurlTransfer::perform()
{
    // m_handle may be null here, so the transfer must not be started.
    if (!m_setupError.empty())
        return {0, "", m_setupError};
    return finish(curl_easy_perform(m_handle));
}

HttpResponse CurlTransfer::finish(CURLcode result)
{
    HttpResponse response;
    if (m_handle)
        curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &response.status);
    // The status can be set although the transfer failed: a time-out in the middle of a 200 body
    // gives status 200, the partial body and an error text, and ok() is false.
    if (response.status > 0) {
        char* effective = nullptr;
        if (curl_easy_getinfo(m_handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            response.finalUrl = effective;
    }
    response.body = std::move(m_body);
    if (result != CURLE_OK) {
        // The buffer holds curl's detailed message, if it wrote one; otherwise the general text
        // for the code is used.
        std::string_view detail = trimEnd(m_errorBuffer);
        response.error = detail.empty() ? curl_easy_strerror(result) : std::string(detail);
    } else if (response.status >= 400) {
        response.error = m_statusLine.empty() ? "HTTP " + std::to_string(response.status) : m_statusLine;
    }
    return response;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* self)
{
    size_t bytes = size * count;
    // An exception must not pass through curl's C code, so it is turned into a short count.
    try {
        static_cast<CurlTransfer*>(self)->m_body.append(data, bytes);
    } catch (...) {
        return 0; // curl ends the transfer with a write error
    }
    return bytes;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    size_t bytes = size * count;
    std::string_view line(data, bytes);
    // Every response along a redirect chain starts with its status line; the last one wins.
    if (line.starts_with("HTTP/")) {
        try {
            static_cast<CurlTransfer*>(self)->m_statusLine = trimEnd(line);
        } catch (...) {
            return 0;
        }
    }
    return bytes;
}

} // namespace engine
