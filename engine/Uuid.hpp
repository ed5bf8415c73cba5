#pragma once

#include <string>

namespace engine {

// A random (version 4) UUID in its 36-character form, lower-case hexadecimal, from the
// system's random source. Throws std::runtime_error when that gives nothing.
std::string randomUuid();

} // namespace engine
