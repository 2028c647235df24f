// The in-process transport used until the host relay carries the core's
// requests. libcurl's multi interface runs on a worker thread of its own:
// name resolution, connecting, TLS and body transfer never run on the core
// loop, which only hands a request over and is resumed with the outcome,
// the same shape the relay will have. No cookie engine is ever enabled.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/api/transport.h"

namespace velna::core {

inline constexpr std::string_view kUserAgent = "Velna/" VELNA_VERSION " (Linux)";

// Answers larger than this are cut off (the body counts as broken).
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

// How long shutting down waits for keepalive requests to finish.
inline constexpr std::chrono::seconds kKeepaliveGrace{5};

class CurlTransport final : public Transport {
 public:
  CurlTransport();
  // Aborts the transfers under way (their callers see Cancelled) and lets
  // keepalive ones finish, for at most kKeepaliveGrace.
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  // Must be called on an event loop; the caller resumes there.
  Task<TransportResponse> fetch(TransportRequest request) override;

  class Worker;

 private:
  std::shared_ptr<Worker> worker_;
};

}  // namespace velna::core
