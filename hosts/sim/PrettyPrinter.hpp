#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace sim {

// One event as a short line for people: "[frame 282  4.70 s] scene InGameScene".
std::string prettyLine(const nlohmann::json& event);

} // namespace sim
