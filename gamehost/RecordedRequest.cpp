/*
 * Looks up query and header values in a recorded request by a linear search in which the first
 * match wins. Query keys must match exactly, while header names go through sameWithoutCase.
 */
#include "gamehost/RecordedRequest.hpp"

#include <algorithm>
#include <cctype>

namespace gamehost {
namespace {

bool sameWithoutCase(std::string_view a, std::string_view b)
{
    // Both ends are given, so names of different length never match. The bytes are unsigned
    // because std::tolower is undefined for negative values other than EOF.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

} // namespace

bool RecordedRequest::hasParam(std::string_view key) const
{
    return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == key; });
}

std::string RecordedRequest::param(std::string_view key) const
{
    auto found = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == key; });
    return found == params.end() ? std::string() : found->second;
}

bool RecordedRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameWithoutCase(h.first, name); });
}

std::string RecordedRequest::header(std::string_view name) const
{
    auto found = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return sameWithoutCase(h.first, name); });
    return found == headers.end() ? std::string() : found->second;
}

} // namespace gamehost
