/*
 * Reads the system clock and truncates its time since the epoch to whole milliseconds.
 */
#include "core/json/wall_clock.h"

#include <chrono>

namespace velna::core {

std::int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace velna::core
