// Any answer of the service, with any status, reads as JSON, nothing,
// UnreadableResponse or an ApiError, and its error body words a wait or
// nothing; nothing else may happen.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/api/answer.h"
#include "core/api/rate_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  if (size < 2) return 0;
  TransportResponse response;
  response.status = 100 + (data[0] % 5) * 100 + data[1] % 30;  // 100 to 529
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  try {
    readSuccess(response);
  } catch (const UnreadableResponse&) {
  }
  const ApiError error = readFailure(response);
  const auto now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 5) + std::chrono::hours(12);
  rateLimitText(error, now);
  return 0;
}
