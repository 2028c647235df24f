// Engine.IO over a WebSocket: one packet per text frame.
#pragma once

#include <memory>

#include "core/realtime/engine_transport.h"

namespace velna::core {

// The Socket is owned through a shared pointer so that the close posted to the I/O thread can keep
// it alive after the transport is destroyed.
class WebSocketTransport final : public EngineTransport {
 public:
  WebSocketTransport(std::shared_ptr<IoThread> io, SocketOrigin origin);
  ~WebSocketTransport() override;

  Task<EngineOpen> open() override;
  Task<std::vector<EnginePacket>> receive() override;
  Task<void> send(std::vector<EnginePacket> packets) override;
  void close() override;

 private:
  struct Socket;
  // Reads one whole message as text; open uses it for the Open packet, receive for all later ones.
  Task<std::string> readFrame();

  std::shared_ptr<IoThread> io_;
  SocketOrigin origin_;
  std::shared_ptr<Socket> socket_;
};

}  // namespace velna::core
