// Engine.IO over HTTP long-polling: a GET waits for the server's packets, a
// POST carries the client's. Used when the WebSocket cannot be opened.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "core/realtime/engine_transport.h"

namespace velna::core {

class PollingTransport final : public EngineTransport {
 public:
  PollingTransport(std::shared_ptr<IoThread> io, SocketOrigin origin);
  ~PollingTransport() override;

  Task<EngineOpen> open() override;
  Task<std::vector<EnginePacket>> receive() override;
  Task<void> send(std::vector<EnginePacket> packets) override;
  void close() override;

 private:
  struct Exchange;
  struct Links;
  // One request on a connection of its own; the answer's body for a 200.
  Task<std::string> exchange(bool post, std::string body);

  std::shared_ptr<IoThread> io_;
  SocketOrigin origin_;
  std::string sid_;
  std::chrono::milliseconds pollLimit_{45000};
  std::shared_ptr<Links> links_;
};

}  // namespace velna::core
