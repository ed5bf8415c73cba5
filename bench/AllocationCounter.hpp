#pragma once

#include <cstdint>

namespace bench {

// Heap allocations made through operator new by the whole bench program so far, on every
// thread (the embedded game host's too). The program replaces the global operator new to
// count them; a figure is the difference of two reads.
std::uint64_t allocationCount();

} // namespace bench
