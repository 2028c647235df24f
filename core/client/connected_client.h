// The client a signed-in session runs on this device: the user's local
// store, the device's encryption (CryptoManager and the chats' group keys),
// the realtime connection and the MessengerClient on top, started in that
// order and stopped together. The connection's account events go to the
// session. Key backup is not part of it, so it never calls a sign-out safe.
// Lives on the core loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/attachments/media_client.h"
#include "core/chats/messenger_client.h"
#include "core/media_store/media_outlet.h"
#include "core/spool/host_spool.h"
#include "core/session/session_provider.h"
#include "core/spaces/spaces.h"
#include "core/workflows/workflows_client.h"

namespace velna::core {

// Where attachments wait and how received media reach the page.
struct MediaLinks {
  std::shared_ptr<HostSpool> spool;  // the upload spool's folder
  std::shared_ptr<MediaOutlet> outlet;  // none in velna-cli
  std::filesystem::path workFolder;  // private: files being prepared
  std::filesystem::path cacheFolder;  // received objects kept on disk; none: not kept
};

struct ClientLinks {
  std::string origin;  // the service's origin
  std::shared_ptr<Transport> transport;
  // Called when one of the connection's calls meets a rejected token.
  std::function<void()> signedOut;
  // Called when the service says the signed-in user changed.
  std::function<void()> meUpdated;
  MediaLinks media;
};

class ConnectedClient final : public SessionClient {
 public:
  // Raises AddressError for an origin the connection cannot reach.
  ConnectedClient(ClientSetup setup, ClientLinks links);
  ~ConnectedClient() override;
  ConnectedClient(const ConnectedClient&) = delete;
  ConnectedClient& operator=(const ConnectedClient&) = delete;

  // Starts the device's encryption (a first start needs the service), then
  // reads the device's mail and starts the messenger, which connects.
  Task<void> start(Json user) override;
  // Nothing is sent afterwards; the group keys close in the background.
  void stop() override;
  // Stops and waits until the socket has wound down and the group keys
  // have closed.
  Task<void> finish();
  std::function<void()> onAccountMerge(std::function<void(const std::string&)> listener) override;
  // Without a key backup the keys live only here.
  Task<SignOutCheck> prepareSignOut(Milliseconds budget) override;
  Task<bool> hasUnsent() override;
  void meChanged(const Json& user) override;

  MessengerClient& messenger() { return *messenger_; }
  std::shared_ptr<Spaces> spaces();
  std::shared_ptr<WorkflowsClient> workflows();
  // Null when the program gave no upload spool.
  std::shared_ptr<MediaClient> media() { return media_; }

  struct Parts;  // defined in connected_client.cpp

 private:
  ClientSetup setup_;
  std::shared_ptr<Parts> parts_;
  std::shared_ptr<MessengerClient> messenger_;
  std::shared_ptr<MediaClient> media_;
  bool stopped_ = false;
};

// Builds a ConnectedClient per session start, for the origin current then.
ClientFactory connectedClients(std::function<std::string()> origin, std::shared_ptr<Transport> transport,
                               std::function<void()> signedOut, std::function<void()> meUpdated,
                               MediaLinks media);

}  // namespace velna::core
