// The one wall clock of the core: the time records are stamped with and
// compared against. Waits use the loop's timers (core/runtime), not this.
#pragma once

#include <cstdint>

namespace velna::core {

// Milliseconds since the epoch.
std::int64_t wallClockMs();

}  // namespace velna::core
