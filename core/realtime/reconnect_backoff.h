// How long to wait before the next reconnection attempt.
#pragma once

#include <chrono>

namespace velna::core {

inline constexpr std::chrono::milliseconds kReconnectBase{1000};
inline constexpr std::chrono::milliseconds kReconnectCap{5000};

// The wait before attempt `attempt` (0 for the first after a loss): the base
// doubled per attempt, moved by `spread` in [-1, 1] times half of itself,
// and capped.
std::chrono::milliseconds reconnectDelay(unsigned attempt, double spread);

// A spread drawn uniformly at random.
double randomSpread();

}  // namespace velna::core
