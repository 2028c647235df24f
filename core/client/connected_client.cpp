#include "core/client/connected_client.h"

#include "core/chats/chats_clock.h"
#include "core/client/chat_crypto_adapter.h"
#include "core/spool/host_spool_store.h"
#include "core/spool/prefix_spool_store.h"
#include "core/spool/sealed_spool.h"
#include "core/store/worker_thread.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/crypto_manager.h"
#include "core/crypto/crypto_module.h"
#include "core/crypto/device_account.h"
#include "core/realtime/realtime_connection.h"
#include "core/realtime/socket_origin.h"
#include "core/runtime/deferred.h"
#include "core/spaces/messenger_spaces_host.h"
#include "core/workflows/workflows_client.h"

namespace velna::core {

struct ConnectedClient::Parts {
  std::shared_ptr<ApiClient> api;
  std::unique_ptr<CryptoManager> manager;
  std::unique_ptr<ChatCrypto> chatCrypto;
  std::function<void(const std::string&)> mergeListener;
  Signal closed;
  // Owned by the messenger's link, which the client keeps while it lives.
  RealtimeConnection* connection = nullptr;
  // The upload spool and its disk work, apart from the store's.
  std::shared_ptr<HostSpool> hostSpool;
  std::unique_ptr<WorkerThread> spoolWorker;
  std::shared_ptr<Spaces> spaces;
  std::shared_ptr<WorkflowsClient> workflows;
};

namespace {

// Reads the device's mailbox. Failures (offline, the service down) leave the
// messages there for the next run.
Task<void> readMail(std::shared_ptr<ConnectedClient::Parts> parts) {
  try {
    co_await parts->chatCrypto->processToDevice();
  } catch (const std::exception&) {
  }
}

// A running request round must end before the group keys go away.
Task<void> closeKeys(std::shared_ptr<ConnectedClient::Parts> parts) {
  co_await parts->chatCrypto->close();
  parts->closed.resolve({});
}

// The messenger's hooks plus the device's part of each connection and the
// session's account events.
RealtimeHooks withDeviceHooks(RealtimeHooks hooks, const std::weak_ptr<ConnectedClient::Parts>& weak,
                              std::function<void()> meUpdated) {
  hooks.confirmDevice = [weak]() -> Task<bool> {
    auto parts = weak.lock();
    if (!parts) co_return false;
    co_return co_await parts->manager->confirmDevice();
  };
  hooks.revalidateDevices = [weak] {
    if (auto parts = weak.lock()) parts->manager->revalidateDevices();
  };
  hooks.processToDevice = [weak]() -> Task<void> {
    if (auto parts = weak.lock()) co_await readMail(parts);
  };
  hooks.toDevice = [weak](const Json&) {
    if (auto parts = weak.lock()) spawn(readMail(parts));
  };
  // The device's caches first, then the messenger's key sharing and requests.
  EventHook messengerDevices = std::move(hooks.devicesChanged);
  hooks.devicesChanged = [weak, messengerDevices = std::move(messengerDevices)](const Json& payload) {
    if (auto parts = weak.lock()) parts->manager->handleRealtimeEvent("devices.changed", payload);
    if (messengerDevices) messengerDevices(payload);
  };
  hooks.meUpdated = [meUpdated = std::move(meUpdated)](const Json&) {
    if (meUpdated) meUpdated();
  };
  hooks.accountMerged = [weak](const Json& payload) {
    auto parts = weak.lock();
    if (!parts) return;
    parts->manager->handleRealtimeEvent("account.merged", payload);
    if (parts->mergeListener && payload.is_object() && payload.contains("user_id") &&
        payload.at("user_id").is_string()) {
      parts->mergeListener(payload.at("user_id").get<std::string>());
    }
  };
  return hooks;
}

// Spaces are fetched at each catch-up and when the service says one changed.
RealtimeHooks withSpacesHooks(RealtimeHooks hooks, const std::weak_ptr<ConnectedClient::Parts>& weak) {
  const auto refresh = [weak](Json payload) {
    auto parts = weak.lock();
    if (!parts) return;
    spawn(withCaptures([spaces = parts->spaces, payload = std::move(payload)]() -> Task<void> {
      try {
        co_await spaces->spaceUpdated(payload);
      } catch (const std::exception&) {
        // The next catch-up fetches them again.
      }
    }));
  };
  hooks.refetchSpaces = [refresh] { refresh(Json::object()); };
  hooks.spaceUpdated = [refresh](const Json& payload) { refresh(payload); };
  return hooks;
}

}  // namespace

ConnectedClient::ConnectedClient(ClientSetup setup, ClientLinks links)
    : setup_(std::move(setup)), parts_(std::make_shared<Parts>()) {
  initCrypto();
  const std::string userId = setup_.user.at("id").get<std::string>();
  parts_->api = std::make_shared<ApiClient>(links.origin, setup_.options.token, links.transport);
  parts_->manager = std::make_unique<CryptoManager>(*parts_->api, setup_.store, userId, setup_.options.pickleKey);
  parts_->chatCrypto = std::make_unique<ChatCrypto>(*parts_->manager);

  RealtimeSession session{userId, setup_.options.token, links.signedOut};
  // Checked now, so a bad origin fails the start rather than the connection.
  if (!parseSocketOrigin(links.origin)) throw AddressError();
  RealtimeLinkFactory connect = [weak = std::weak_ptr(parts_), api = parts_->api, origin = links.origin, session,
                                 meUpdated = links.meUpdated](RealtimeHooks hooks) -> std::unique_ptr<RealtimeLink> {
    RealtimeHooks all = withSpacesHooks(withDeviceHooks(std::move(hooks), weak, meUpdated), weak);
    if (auto parts = weak.lock(); parts && parts->workflows) parts->workflows->attach(all);
    auto connection = std::make_unique<RealtimeConnection>(origin, session, api, all);
    if (auto parts = weak.lock()) parts->connection = connection.get();
    return std::make_unique<ConnectionLink>(std::move(connection));
  };
  messenger_ = MessengerClient::create(MessengerDeps{
      .api = parts_->api,
      // The group keys lean on the manager: the messenger keeps all of it.
      .crypto = std::make_shared<ChatCryptoAdapter>(std::shared_ptr<ChatCrypto>(parts_, parts_->chatCrypto.get())),
      .store = SealedStore(setup_.store, setup_.options.pickleKey),
      .clock = std::make_shared<SystemChatsClock>(),
      .connect = std::move(connect),
      .deviceConfirmed = [weak = std::weak_ptr(parts_)] {
        auto parts = weak.lock();
        return parts && !parts->manager->deviceUnconfirmed();
      },
  });
  parts_->spaces = std::make_shared<Spaces>(parts_->api, messengerSpacesHost(messenger_), links.origin);
  parts_->workflows = WorkflowsClient::create(WorkflowsDeps{
      .api = parts_->api,
      .crypto = std::make_shared<ChatCryptoAdapter>(std::shared_ptr<ChatCrypto>(parts_, parts_->chatCrypto.get())),
      .messenger = messenger_,
  });
  if (links.media.spool) {
    parts_->hostSpool = links.media.spool;
    parts_->spoolWorker = std::make_unique<WorkerThread>();
    auto host = std::make_shared<HostSpoolStore>(*parts_->hostSpool, parts_->spoolWorker->executor());
    auto spool = std::make_shared<SealedSpool>(std::make_shared<PrefixSpoolStore>(host, userId),
                                               setup_.options.pickleKey);
    media_ = MediaClient::create(MediaClientDeps{
        .api = parts_->api,
        .storage = links.transport,
        .store = SealedStore(setup_.store, setup_.options.pickleKey),
        .spool = std::move(spool),
        .outlet = links.media.outlet,
        .workFolder = links.media.workFolder,
        .cacheFolder = links.media.cacheFolder.empty()
                           ? std::filesystem::path()
                           : links.media.cacheFolder / accountSpoolPrefix(userId),
        .messenger = messenger_,
    });
  }
}

ConnectedClient::~ConnectedClient() {
  stop();
  // The workflows' group keys hold these parts: letting go of the workflows
  // lets both go.
  parts_->workflows.reset();
}

Task<void> ConnectedClient::start(Json user) {
  const std::string deviceName = setup_.deviceName;
  const std::string device = setup_.device;
  // The session shows that a first start makes keys and takes longer.
  Database store = setup_.store;
  const bool firstStart = co_await isNewDevice(std::move(store));
  if (firstStart && setup_.onNewDevice && !stopped_) setup_.onNewDevice();
  co_await parts_->manager->start(deviceName, device);
  if (stopped_) co_return;
  // Keys waiting in the mailbox are in before anything is decrypted.
  co_await readMail(parts_);
  if (stopped_) co_return;
  co_await messenger_->start(std::move(user));
  if (media_ && !stopped_) co_await media_->start();
}

void ConnectedClient::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (media_) media_->stop();
  parts_->workflows->stop();
  messenger_->stop();
  parts_->manager->stop();
  spawn(closeKeys(parts_));
}

Task<void> ConnectedClient::finish() {
  // The socket's thread must be done before whoever owns the loop ends it.
  if (!stopped_ && parts_->connection) co_await parts_->connection->stopped();
  stop();
  // A workflow run in flight encrypts and posts: it ends before the keys close.
  co_await parts_->workflows->settled();
  // The last views and chat list kept on stopping must reach the store
  // before its owner closes it.
  co_await messenger_->writesSettled();
  // The queue's last removals run on the spool's worker, which posts back here.
  if (media_) co_await media_->queue().writesSettled();
  co_await parts_->closed;
}

std::function<void()> ConnectedClient::onAccountMerge(std::function<void(const std::string&)> listener) {
  parts_->mergeListener = std::move(listener);
  return [weak = std::weak_ptr(parts_)] {
    if (auto parts = weak.lock()) parts->mergeListener = nullptr;
  };
}

Task<SignOutCheck> ConnectedClient::prepareSignOut(Milliseconds) { co_return SignOutCheck{}; }

std::shared_ptr<Spaces> ConnectedClient::spaces() { return parts_->spaces; }

std::shared_ptr<WorkflowsClient> ConnectedClient::workflows() { return parts_->workflows; }

Task<bool> ConnectedClient::hasUnsent() { co_return messenger_->hasUnsent(); }

void ConnectedClient::meChanged(const Json& user) { messenger_->setMe(user); }

ClientFactory connectedClients(std::function<std::string()> origin, std::shared_ptr<Transport> transport,
                               std::function<void()> signedOut, std::function<void()> meUpdated,
                               MediaLinks media) {
  return [=](ClientSetup setup) -> Task<std::shared_ptr<SessionClient>> {
    co_return std::make_shared<ConnectedClient>(std::move(setup),
                                                ClientLinks{origin(), transport, signedOut, meUpdated, media});
  };
}

}  // namespace velna::core
