// What the progress of a storage PUT shows. The transport learns bytes as
// they enter the socket, which on a fast local link is the whole part at
// once; the shown figure therefore also waits for time to pass at the rate
// earlier PUTs achieved, so a bar does not race to the end and then stall.
#pragma once

#include <chrono>
#include <cstdint>

namespace velna::core {

inline constexpr double kStartingPutRate = 64;           // bytes per millisecond, before anything is learned
inline constexpr std::uint64_t kLearnedPutMinimum = 65536;  // smaller transfers teach nothing

// The rate PUTs achieved, shared by every transfer of one upload queue.
class PutRate {
 public:
  double bytesPerMs() const { return rate_; }
  // A finished transfer of at least kLearnedPutMinimum bytes moves the rate
  // half way to its own.
  void learn(std::uint64_t bytes, std::chrono::milliseconds took);
  // A failed transfer makes what was learned doubtful.
  void forget() { rate_ = kStartingPutRate; }

 private:
  double rate_ = kStartingPutRate;
};

// One PUT: bytes seen by the transport, capped by the rate times the time
// since it started, never going back.
class PutEstimate {
 public:
  using Clock = std::chrono::steady_clock;
  PutEstimate(PutRate& rate, std::uint64_t total, Clock::time_point started)
      : rate_(rate), total_(total), started_(started) {}

  void seen(std::uint64_t bytes) { seen_ = bytes < total_ ? bytes : total_; }
  std::uint64_t shown(Clock::time_point now);
  void finished(Clock::time_point now);
  void failed() { rate_.forget(); }

 private:
  PutRate& rate_;
  std::uint64_t total_;
  Clock::time_point started_;
  std::uint64_t seen_ = 0;
  std::uint64_t shown_ = 0;
};

}  // namespace velna::core
