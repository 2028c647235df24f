// What the realtime connection needs from the signed-in session, and nothing
// more: the session token for the handshake and a way to report that the
// service refused it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velna::core {

struct RealtimeSession {
  // The signed-in user: their own messages are not acknowledged.
  std::string userId;
  // The session token; read once, when the connection is made.
  std::function<std::optional<std::string>()> token;
  // Called when one of the connection's HTTP calls is answered 401: the
  // session ends. The socket itself keeps retrying until it is stopped.
  std::function<void()> signedOutBy401;
};

}  // namespace velna::core
