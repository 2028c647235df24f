// ApiClient's transport: the relay client of core/http, used in-process. The
// requests pass the same checks as the page's and go out through the same
// client (one connection pool, one TLS set-up); the core loop only hands a
// request over and is resumed with the whole answer. No cookie engine is
// ever enabled.
#pragma once

#include <cstddef>
#include <memory>

#include "core/api/transport.h"

namespace velna::core {

class RelayClient;

// Answers larger than this are cut off (the body counts as broken).
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

class RelayTransport final : public Transport {
 public:
  // A client of its own (tests and tools without a host).
  RelayTransport();
  explicit RelayTransport(std::shared_ptr<RelayClient> client);
  // Aborts the transfers under way (their callers see Cancelled); keepalive
  // ones go on to their end.
  ~RelayTransport() override;
  RelayTransport(const RelayTransport&) = delete;
  RelayTransport& operator=(const RelayTransport&) = delete;

  // Must be called on an event loop; the caller resumes there.
  Task<TransportResponse> fetch(TransportRequest request) override;

  class Exchange;

 private:
  struct Open;
  std::shared_ptr<RelayClient> client_;
  std::shared_ptr<Open> open_;  // the loop thread's
};

}  // namespace velna::core
