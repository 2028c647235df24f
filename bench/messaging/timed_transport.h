// A transport for the messaging figures that passes requests to the
// program's own transport and notes, per call it is asked to watch, what was
// sent and how long the answer took.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/api/relay_transport.h"

namespace velna::bench {

struct TimedCall {
  core::TransportRequest request;  // without its cancellation
  double ms;                       // sent to answered
};

class TimedTransport final : public core::Transport {
 public:
  // `watched` picks the calls to note.
  explicit TimedTransport(std::function<bool(const core::TransportRequest&)> watched);

  core::Task<core::TransportResponse> fetch(core::TransportRequest request) override;
  const std::vector<TimedCall>& calls() const { return calls_; }

 private:
  std::function<bool(const core::TransportRequest&)> watched_;
  core::RelayTransport next_;
  std::vector<TimedCall> calls_;
};

// Milliseconds since `from` on the monotonic clock.
double msSince(std::chrono::steady_clock::time_point from);
// The value below which `share` (0..1) of `values` lie; 0 when empty.
double quantile(std::vector<double> values, double share);

}  // namespace velna::bench
