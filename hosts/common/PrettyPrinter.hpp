#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace host {

// One event as text for a person: its name, then its fields in words, every address and script
// whole ("scene         InGameScene"). A popup's text of several lines follows on lines of
// its own, indented.
std::string prettyLine(const nlohmann::json& event);

} // namespace host
