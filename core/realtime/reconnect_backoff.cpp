#include "core/realtime/reconnect_backoff.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace velna::core {

std::chrono::milliseconds reconnectDelay(unsigned attempt, double spread) {
  // Beyond a few doublings the cap wins whatever the spread; stop before the
  // shift could overflow.
  const double doubled = std::ldexp(1.0, static_cast<int>(std::min(attempt, 16U)));
  const double base = static_cast<double>(kReconnectBase.count()) * doubled;
  const double moved = base + std::clamp(spread, -1.0, 1.0) * base / 2;
  return std::chrono::milliseconds(static_cast<long long>(std::min(moved, static_cast<double>(kReconnectCap.count()))));
}

double randomSpread() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
}

}  // namespace velna::core
