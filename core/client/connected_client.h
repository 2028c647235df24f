// The client a signed-in session runs on this device: its realtime
// connection to the service, with the connection's account events reported
// to the session. Key backup and the outbox are not part of it, so it never
// calls a sign-out safe and never holds unsent work. Lives on the core loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/realtime/realtime_connection.h"
#include "core/session/session_provider.h"

namespace velna::core {

class ConnectedClient final : public SessionClient {
 public:
  // `origin` is the service's origin; `signedOut` is called when one of the
  // connection's calls meets a rejected token; `meUpdated` with each new
  // record of the user. Raises AddressError for an origin the connection
  // cannot reach.
  ConnectedClient(const ClientSetup& setup, std::string origin, std::shared_ptr<Transport> transport,
                  std::function<void()> signedOut, std::function<void(const Json&)> meUpdated);

  Task<void> start(Json user) override;
  void stop() override;
  std::function<void()> onAccountMerge(std::function<void(const std::string&)> listener) override;
  Task<SignOutCheck> prepareSignOut(Milliseconds budget) override;
  Task<bool> hasUnsent() override;

  const RealtimeConnection& connection() const { return *connection_; }

 private:
  std::shared_ptr<std::function<void(const std::string&)>> mergeListener_ =
      std::make_shared<std::function<void(const std::string&)>>();
  std::unique_ptr<RealtimeConnection> connection_;
};

// Builds a ConnectedClient per session start.
ClientFactory connectedClients(std::function<std::string()> origin, std::shared_ptr<Transport> transport,
                               std::function<void()> signedOut, std::function<void(const Json&)> meUpdated);

}  // namespace velna::core
