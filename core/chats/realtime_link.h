// The realtime connection as the chats use it, so a client can be driven
// without a socket.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/realtime/realtime_connection.h"

namespace velna::core {

class RealtimeLink {
 public:
  virtual ~RealtimeLink() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual Task<void> catchUp() = 0;
  virtual void sendTyping(const std::string& chatId, bool active) = 0;
};

// Opens a link that reports to `hooks`.
using RealtimeLinkFactory = std::function<std::unique_ptr<RealtimeLink>(RealtimeHooks hooks)>;

// The link over the real connection.
class ConnectionLink final : public RealtimeLink {
 public:
  explicit ConnectionLink(std::unique_ptr<RealtimeConnection> connection) : connection_(std::move(connection)) {}
  void start() override { connection_->start(); }
  void stop() override { connection_->stop(); }
  Task<void> catchUp() override { return connection_->catchUp(); }
  void sendTyping(const std::string& chatId, bool active) override { connection_->sendTyping(chatId, active); }

 private:
  std::unique_ptr<RealtimeConnection> connection_;
};

}  // namespace velna::core
