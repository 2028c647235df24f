/*
 * Forwards every request to the relay transport, and times and records only the ones the watched
 * predicate picks; the helpers give elapsed milliseconds and a nearest-rank quantile.
 */
#include "bench/messaging/timed_transport.h"

#include <algorithm>
#include <cmath>

namespace velna::bench {

TimedTransport::TimedTransport(std::function<bool(const core::TransportRequest&)> watched)
    : watched_(std::move(watched)) {}

core::Task<core::TransportResponse> TimedTransport::fetch(core::TransportRequest request) {
  if (!watched_(request)) co_return co_await next_.fetch(std::move(request));
  // The copy is taken before the request is moved into the call, and it leaves the cancellation
  // out.
  core::TransportRequest copy{request.method, request.url, request.headers, request.body, {}, false, request.credentials, {}};
  const auto began = std::chrono::steady_clock::now();
  core::TransportResponse response = co_await next_.fetch(std::move(request));
  calls_.push_back(TimedCall{std::move(copy), msSince(began)});
  co_return response;
}

double msSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank: with 100 values, 0.5 gives ceil(50) - 1 = index 49, and 0.99 gives index 98.
  const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

}  // namespace velna::bench
