#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gamehost {

// One request as the game host received it, recorded just before its answer is sent.
struct RecordedRequest {
    std::string method;
    std::string path;  // decoded, without the query
    std::string query; // the raw text after the first "?", "" when there is none
    std::vector<std::pair<std::string, std::string>> params;  // decoded query pairs, in order
    std::vector<std::pair<std::string, std::string>> headers; // as received
    std::string body;          // its first GameHost::kRecordedBodyBytes
    std::size_t bodySize = 0;  // of the whole body received
    int status = 0; // of the answer

    bool hasParam(std::string_view key) const;
    // The first value of a query key, "" when absent.
    std::string param(std::string_view key) const;
    // Header names compare without case; "" when absent.
    bool hasHeader(std::string_view name) const;
    std::string header(std::string_view name) const;
};

} // namespace gamehost
