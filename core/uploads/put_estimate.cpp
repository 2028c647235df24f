/*
 * Turns transport byte counts into a shown figure that grows no faster than the shared learned
 * rate allows, and feeds finished or failed PUTs back into that rate.
 */
#include "core/uploads/put_estimate.h"

#include <algorithm>

namespace velna::core {

void PutRate::learn(std::uint64_t bytes, std::chrono::milliseconds took) {
  if (bytes < kLearnedPutMinimum) return;
  // A transfer faster than the clock can tell counts as taking 1 ms.
  const double own = static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(took.count(), 1));
  // For example, a rate of 64 and a transfer at 8192 bytes per ms give 4128.
  rate_ = (rate_ + own) / 2;
}

std::uint64_t PutEstimate::shown(Clock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count();
  const double allowed = rate_.bytesPerMs() * static_cast<double>(std::max<std::int64_t>(elapsed, 0));
  const std::uint64_t capped =
      allowed >= static_cast<double>(seen_) ? seen_ : static_cast<std::uint64_t>(allowed);
  shown_ = std::max(shown_, capped);
  return shown_;
}

void PutEstimate::finished(Clock::time_point now) {
  rate_.learn(total_, std::chrono::duration_cast<std::chrono::milliseconds>(now - started_));
  shown_ = total_;
}

}  // namespace velna::core
