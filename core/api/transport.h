// How ApiClient's requests leave the program: the host's relay
// (RelayTransport), or a stand-in in tests. One contract: a request
// description in, the response head and body out, and a failure text when
// there is no answer at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime/cancellation.h"
#include "core/runtime/task.h"

namespace velna::core {

inline constexpr std::chrono::milliseconds kSentReportInterval{500};

// Header fields in order; a name may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Whether a request may carry the cookies of its origin. Only requests
// without a base address (same origin as a page) may.
enum class Credentials { Omit, SameOrigin };

struct TransportRequest {
  std::string method;
  std::string url;  // absolute
  Headers headers;
  std::optional<std::string> body;  // bytes
  CancellationToken signal;         // cancelling aborts the transfer
  bool keepalive = false;           // finish even when the transport is shutting down
  Credentials credentials = Credentials::Omit;
  // Told on the caller's loop how many body bytes have gone, at most every
  // kSentReportInterval while they go and once more when all have; a
  // transport that cannot tell never calls it.
  std::function<void(std::uint64_t)> onSent;
};

struct TransportResponse {
  int status = 0;
  std::string statusText;  // the standard reason phrase of `status`
  Headers headers;         // in the order received, names in lower case
  std::string url;         // after redirects
  std::string body;        // bytes
  // Set when the body broke off after the head had arrived.
  std::optional<std::string> bodyError;
};

// No answer at all; the text is the one the user sees.
struct TransportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kNoAnswerText = "Velna could not reach the server.";

class Transport {
 public:
  virtual ~Transport() = default;
  // Raises TransportError without an answer, Cancelled when `signal` fires.
  virtual Task<TransportResponse> fetch(TransportRequest request) = 0;
};

}  // namespace velna::core
