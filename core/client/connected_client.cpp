#include "core/client/connected_client.h"

namespace velna::core {

ConnectedClient::ConnectedClient(const ClientSetup& setup, std::string origin, std::shared_ptr<Transport> transport,
                                 std::function<void()> signedOut, std::function<void(const Json&)> meUpdated) {
  const std::string userId = setup.user.at("id").get<std::string>();
  auto api = std::make_shared<ApiClient>(origin, setup.options.token, std::move(transport));
  RealtimeHooks hooks;
  hooks.meUpdated = std::move(meUpdated);
  hooks.accountMerged = [listener = mergeListener_](const Json& payload) {
    if (*listener && payload.is_object() && payload.contains("user_id") && payload.at("user_id").is_string()) {
      (*listener)(payload.at("user_id").get<std::string>());
    }
  };
  RealtimeSession session{userId, setup.options.token, std::move(signedOut)};
  connection_ = std::make_unique<RealtimeConnection>(std::move(origin), std::move(session), std::move(api),
                                                     std::move(hooks));
}

Task<void> ConnectedClient::start(Json) {
  connection_->start();
  co_return;
}

void ConnectedClient::stop() { connection_->stop(); }

std::function<void()> ConnectedClient::onAccountMerge(std::function<void(const std::string&)> listener) {
  *mergeListener_ = std::move(listener);
  return [weak = std::weak_ptr(mergeListener_)] {
    if (auto held = weak.lock()) *held = nullptr;
  };
}

// Without a key backup the keys live only here.
Task<SignOutCheck> ConnectedClient::prepareSignOut(Milliseconds) { co_return SignOutCheck{}; }

Task<bool> ConnectedClient::hasUnsent() { co_return false; }

ClientFactory connectedClients(std::function<std::string()> origin, std::shared_ptr<Transport> transport,
                               std::function<void()> signedOut, std::function<void(const Json&)> meUpdated) {
  return [=](ClientSetup setup) -> Task<std::shared_ptr<SessionClient>> {
    co_return std::make_shared<ConnectedClient>(setup, origin(), transport, signedOut, meUpdated);
  };
}

}  // namespace velna::core
