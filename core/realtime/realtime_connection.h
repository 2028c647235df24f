// The realtime connection of a signed-in client: the socket, its heartbeat,
// the `connection` state, the steps run on every connection (catch-up among
// them), delivery acknowledgements of new messages, typing flags both ways,
// and every other event handed to its hook.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "core/api/api_client.h"
#include "core/realtime/realtime_hooks.h"
#include "core/realtime/realtime_session.h"
#include "core/realtime/socket_client.h"

namespace velna::core {

inline constexpr std::chrono::milliseconds kHeartbeatInterval{30000};

class RealtimeConnection {
 public:
  // `origin`: the service's origin from the platform adapter. Raises
  // AddressError when it is not one the connection can reach.
  RealtimeConnection(std::string origin, RealtimeSession session, std::shared_ptr<ApiClient> api,
                     RealtimeHooks hooks);
  ~RealtimeConnection();
  RealtimeConnection(const RealtimeConnection&) = delete;
  RealtimeConnection& operator=(const RealtimeConnection&) = delete;

  // On the core loop. After stop nothing is sent and no hook is called.
  void start();
  void stop();
  // Stops and resumes once the socket has wound down.
  Task<void> stopped();

  ConnectionState connection() const;
  const SocketClient& socket() const;

  // At most one runs at a time; a call during a run joins it.
  Task<void> catchUp();

  // The user is typing (or stopped) in a chat.
  void sendTyping(const std::string& chatId, bool active);
  std::set<std::string> typingIn(const std::string& chatId) const;

  // Whether the app is marked away; sent when it changes and read at each
  // handshake. The desktop never marks itself away.
  void setAway(bool away);

 private:
  struct State;
  friend struct RealtimeRun;
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
