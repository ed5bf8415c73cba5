#pragma once

#include <array>

namespace testsupport {

// How a deferred purchase ends: paid or cancelled, in the process it was deferred in or after
// a restart. The store's tests and the purchase service's run the same rows.
struct DeferredRow {
    const char* name;
    bool restart;
    const char* state;
};

inline constexpr std::array<DeferredRow, 4> kDeferredRows = {{
    {"paid in the same process", false, "purchased"},
    {"paid after a restart", true, "purchased"},
    {"cancelled in the same process", false, "cancelled"},
    {"cancelled after a restart", true, "cancelled"},
}};

} // namespace testsupport
