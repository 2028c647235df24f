// CryptoManager: the client core's owner of all end-to-end encryption state.
// This part covers the device itself: start, confirmation by the service,
// registration, one-time and fallback key publication, the caches of other
// users' device lists and signing states, and the local copy of the user's
// self-signing key. Everything that reads or writes pickles runs under its
// CryptoLock.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/crypto/account.h"
#include "core/crypto/crypto_lock.h"
#include "core/crypto/fresh_cache.h"
#include "core/crypto/self_signing_key.h"
#include "core/crypto/trust_view.h"
#include "core/primitives/secret_bytes.h"
#include "core/runtime/single_flight.h"
#include "core/runtime/task.h"
#include "core/store/database.h"

namespace velna::core {

// The 32-byte pickle key, from the host secret store on the desktop. Without
// a source the manager keeps the key in the database itself.
using PickleKeySource = std::function<Task<SecretBytes>()>;

inline constexpr std::uint32_t kOneTimeKeyBatch = 50;
// Below half a batch on the service, a new batch is uploaded.
inline constexpr std::int64_t kOneTimeKeyLow = 25;
inline constexpr std::string_view kNotReachedText = "This device has not reached the server yet.";

struct CryptoManagerOptions {
  // The clock of the device and signing caches; the steady clock by default.
  CacheClock clock{};
};

// One direct device message to send: the recipient's device record and the
// message body (a JSON object with its `type`).
struct OlmSendItem {
  nlohmann::json device;
  nlohmann::json body;
};

inline constexpr std::size_t kSendChunk = 1000;

struct DeviceSetup {
  std::string name;
  std::string platform = "web";
};

class CryptoManager {
 public:
  using Json = nlohmann::json;

  CryptoManager(ApiClient& api, Database store, std::string userId, PickleKeySource pickleKeySource,
                CryptoManagerOptions options = {});
  CryptoManager(const CryptoManager&) = delete;
  CryptoManager& operator=(const CryptoManager&) = delete;

  // Loads or creates the account and establishes the device id. A first
  // start needs the service; later ones start unconfirmed without it.
  Task<void> start(std::string deviceName, std::string platform);
  bool deviceUnconfirmed() const { return unconfirmed_; }
  // True once the service has confirmed this device; false while it cannot
  // be reached. Concurrent callers share one confirmation.
  Task<bool> confirmDevice();
  // Raises TransportError (kNotReachedText) unless the device is confirmed.
  Task<void> ready();
  // Uploads a batch when the service holds fewer than 25 one-time keys. One
  // at a time; every failure is swallowed.
  Task<void> topUp();

  const std::string& deviceId() const { return deviceId_; }
  const std::string& curve25519() const { return curve25519_; }
  const std::string& ed25519() const { return ed25519_; }
  const DeviceSetup& deviceSetup() const { return setup_; }

  // Cached reads of the service (fresh for 60 s, served stale and refreshed
  // for 6 h); force always asks the service.
  Task<Json> devicesOf(std::string userId, bool force = false);
  Task<Json> signingOf(std::string userId, bool force = false);
  void keepSigning(const std::string& userId, Json state);
  // After the realtime connection is back: the next reads refresh.
  void revalidateDevices();
  void forgetDevices(std::optional<std::string> userId = std::nullopt);
  // Loads the signing state and device list of every member at once,
  // ignoring failures.
  Task<void> warm(std::vector<std::string> memberIds);
  // Realtime events that change device lists.
  void handleRealtimeEvent(std::string_view name, const Json& payload);
  Task<void> removeDevice(std::string deviceId);
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

  // The self-signing key held on this device, read once; null when none or
  // when the stored copy does not open.
  Task<const SelfSigningKey*> loadSigningKey();
  // Replaces the held key and its stored sealed copy (deleted for none).
  Task<void> saveSigningKey(std::optional<SelfSigningKey> key);

  // Encrypts each body for its device with the device's most recent Olm
  // session, claiming one-time keys for devices without one, and sends them
  // in chunks of 1000. Answers the ids of the devices given a message. Takes
  // no lock: callers hold the CryptoLock.
  Task<std::set<std::string>> olmSend(std::vector<OlmSendItem> items);
  Task<std::vector<Session>> loadOlmSessions(std::string peerIdentityKey);
  Task<void> saveOlmSession(std::string peerIdentityKey, const Session& session);

  CryptoLock& lock() { return lock_; }

  const std::string& userId() const { return userId_; }
  // The user's trust view from the cached (or, forced, fresh) signing state
  // and device list. Pins the user's self-signing key; a pinned key that
  // changed clears the user's verified mark, and for the user's own key
  // drops a held key that no longer matches.
  Task<TrustView> trustOf(std::string userId, bool force = false);

 private:
  // The group-key layer reads and writes the account and store directly.
  friend class ChatCrypto;

  Task<void> startLocked();
  Task<SecretBytes> loadPickleKey();
  Task<Account> loadAccount();
  Task<void> storeAccount(const Account& account);
  Task<void> useDeviceRecord(Account& account, const Json& answer);
  Task<void> registerDevice(Account& account);
  Task<void> uploadOneTimeKeys(Account& account);
  Task<bool> confirmLocked();
  Task<void> topUpOnce();
  Json envelope(const Json& device, const Json& body) const;

  ApiClient& api_;
  Database store_;
  std::string userId_;
  PickleKeySource pickleKeySource_;
  SecretBytes pickleKey_;
  CryptoLock lock_;
  std::string deviceId_;
  std::string curve25519_;
  std::string ed25519_;
  DeviceSetup setup_;
  bool unconfirmed_ = false;
  bool stopped_ = false;
  SingleFlight<bool> confirmation_;
  SingleFlight<bool> topUp_;
  FreshCache devices_;
  FreshCache signing_;
  bool signingKeyRead_ = false;
  std::optional<SelfSigningKey> signingKey_;
};

}  // namespace velna::core
