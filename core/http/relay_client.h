// The relay's one HTTP client: a libcurl multi handle driven by a thread of
// its own, so one connection pool and one TLS set-up serve every request of
// the page and of the core. Transfers report to a sink on that thread: the
// head once it has arrived, the body chunk by chunk as read, then the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/relay_request.h"

namespace velna::core {

inline constexpr std::string_view kRelayUserAgent = "Velna/" VELNA_VERSION " (Linux)";

// The head of the final response.
struct FetchHead {
  std::uint16_t status = 0;
  std::string statusText;  // the standard reason phrase of `status`
  HeaderPairs headers;     // in the order received, names in lower case, values well-formed UTF-8
  std::string url;         // after redirects, normalised
};

class TransferSink {
 public:
  enum class Delivery {
    Taken,
    Busy,  // come back with the same bytes later; the transfer waits meanwhile
    Gone,  // nobody listens any more: the transfer stops without an end
  };
  virtual ~TransferSink() = default;
  virtual void head(FetchHead head) = 0;
  virtual Delivery chunk(std::string_view bytes) = 0;  // never empty
  // How many bytes of the request's body have gone so far; told only for
  // requests with a body, often (also while the count stands still, so a
  // listener can tell time passing; a redirect starts it again).
  virtual void sent(std::uint64_t) {}
  // The last report. A failure before the head means there was no answer;
  // after it, the body broke off.
  virtual void end(std::optional<std::string> failure) = 0;
};

struct RelaySettings {
  std::string userAgent = std::string(kRelayUserAgent);
  std::chrono::milliseconds connectTimeout{15000};  // TCP connect plus TLS handshake
  // Trust only this bundle instead of the system store (tests with a
  // throwaway authority).
  std::optional<std::string> caFile;
};

using TransferId = std::uint64_t;

class RelayClient {
 public:
  // Proxies come from the standard environment variables as they are now.
  // Raises RelayRefusal("Velna could not start its network client.").
  explicit RelayClient(RelaySettings settings = {});
  // Stops every transfer without telling their sinks anything more.
  ~RelayClient();
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;

  // Safe from any thread.
  TransferId start(RelayRequest request, std::shared_ptr<TransferSink> sink);
  // The sink hears nothing more once the client thread sees the abort; an
  // unknown or finished id is ignored.
  void abort(TransferId id);

  class Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace velna::core
