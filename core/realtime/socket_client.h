// The connection manager: one Socket.IO connection on the main namespace,
// WebSocket first and long-polling when the WebSocket cannot be opened, a
// handshake `auth` read afresh at every attempt, a 20 s limit on each
// attempt, and reconnection without end after the jittered, capped backoff.
// A server that disconnects the client on purpose is not called again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/web/address.h"
#include "core/realtime/socket_origin.h"
#include "core/realtime/socketio_packet.h"
#include "core/runtime/task.h"

namespace velna::core {

inline constexpr std::chrono::milliseconds kConnectTimeout{20000};

struct SocketClientEvents {
  std::function<void()> connected;
  // The transport closed; comes before `disconnected`.
  std::function<void()> transportClosed;
  std::function<void()> disconnected;
  std::function<void(const SocketEvent&)> event;
};

class SocketClient {
 public:
  // `auth` makes the handshake's `auth` object; it is called at each attempt.
  SocketClient(SocketOrigin origin, std::function<Json()> auth, SocketClientEvents events);
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  // Both on the core loop. After stop no event is reported.
  void start();
  void stop();
  // Resumes once the connection has wound down after stop (at once when it
  // never started).
  Task<void> finished();

  bool connected() const;
  // "websocket" or "polling" while connected, else empty.
  std::string transportName() const;
  // Handshakes that did not lead to a connection.
  unsigned failedAttempts() const;

  // Sent while connected; dropped otherwise (every event the client sends
  // describes the present, so a late copy would mislead).
  void emit(std::string_view name, const Json& payload = nullptr);

 private:
  friend struct SocketClientRun;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
