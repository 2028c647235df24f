/*
 * Implements the device half of CryptoManager. start loads or creates the pickle key and the Olm
 * account, then either keeps a stored device id (unconfirmed) or asks the service, registering
 * when the service's record lacks this account's curve25519 key. confirmDevice checks a stored id
 * once, sharing one attempt among callers. Account pickles are written under the CryptoLock, and a
 * new one-time key batch goes up when the service holds fewer than kOneTimeKeyLow. Device lists
 * and signing states go through two FreshCaches, and the self-signing key is stored sealed with
 * the pickle key.
 */
#include "core/crypto/crypto_manager.h"

#include "core/api/transport.h"
#include "core/crypto/device_account.h"
#include "core/crypto/local_seal.h"
#include "core/crypto/signed_key.h"
#include "core/json/json_fields.h"
#include "core/primitives/random.h"
#include "core/store/sealed_record.h"

namespace velna::core {
namespace {

const std::string kPickleKeyEntry = "pickle-key";
const std::string kAccountEntry(kDeviceAccountEntry);
const std::string kDeviceIdEntry = "device-id";
const std::string kSigningKeyEntry = "self-signing-key";

// A non-object answer, or a missing or non-integer count, reads as 0, which makes callers upload a
// new batch.
std::int64_t countOf(const nlohmann::json& answer) {
  if (!answer.is_object()) return 0;
  const auto it = answer.find("one_time_key_count");
  return it != answer.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

CryptoManager::CryptoManager(ApiClient& api, Database store, std::string userId, PickleKeySource pickleKeySource,
                             CryptoManagerOptions options)
    : api_(api),
      store_(std::move(store)),
      userId_(std::move(userId)),
      pickleKeySource_(std::move(pickleKeySource)),
      devices_(options.clock),
      signing_(options.clock) {}

// ---- Start and confirmation ------------------------------------------------

Task<void> CryptoManager::start(std::string deviceName, std::string platform) {
  setup_ = {std::move(deviceName), std::move(platform)};
  // The lock runs Task<T> operations, so the void start is wrapped as a bool task whose result is
  // dropped.
  std::function<Task<bool>()> operation = [this]() -> Task<bool> {
    co_await startLocked();
    co_return true;
  };
  co_await lock_.run(operation);
}

// A host source wins and nothing is stored. Otherwise a stored binary value of exactly
// kPickleKeySize bytes is reused, and anything else (missing, wrong type or wrong length) is
// replaced by a fresh random key that is written to the store.
Task<SecretBytes> CryptoManager::loadPickleKey() {
  if (pickleKeySource_) co_return co_await pickleKeySource_();
  const auto stored = co_await store_.get(kPickleKeyEntry);
  if (stored && stored->is_binary() && stored->get_binary().size() == kPickleKeySize) {
    co_return SecretBytes::copyOf(stored->get_binary());
  }
  SecretBytes made = randomSecret(kPickleKeySize);
  Value entry = byteArray(Bytes(made.data(), made.data() + made.size()));
  co_await store_.set(kPickleKeyEntry, entry);
  co_return made;
}

Task<void> CryptoManager::startLocked() {
  pickleKey_ = co_await loadPickleKey();
  // The local seal would accept any length; the account would not.
  checkPickleKey(pickleKey_.view());
  const auto pickled = co_await store_.get(kAccountEntry);
  // Only a string entry counts as a stored account; anything else creates a new account with new
  // identity keys.
  const bool loaded = pickled && pickled->is_string();
  Account account = loaded ? Account::unpickle(pickled->get<std::string>(), pickleKey_.view()) : Account::create();
  const IdentityKeys keys = account.identityKeys();
  curve25519_ = keys.curve25519;
  ed25519_ = keys.ed25519;
  const auto storedId = co_await store_.get(kDeviceIdEntry);
  // A stored id is used only together with a loaded account; a newly created account always goes
  // to the service below.
  if (loaded && storedId && storedId->is_string() && !storedId->get<std::string>().empty()) {
    deviceId_ = storedId->get<std::string>();
    // No request is made here, so a restart works offline; confirmDevice checks the id against the
    // service later.
    unconfirmed_ = true;
    co_return;
  }
  const Answer answer = co_await api_.myDevice();
  // A null answer becomes null JSON, which useDeviceRecord reads as no record, so the device is
  // registered.
  co_await useDeviceRecord(account, answer.value_or(Json()));
}

Task<bool> CryptoManager::confirmDevice() {
  // When not unconfirmed, the answer is just whether a device id exists, with no service call.
  if (!unconfirmed_) co_return !deviceId_.empty();
  std::function<Task<bool>()> confirm = [this]() -> Task<bool> {
    std::function<Task<bool>()> locked = [this] { return confirmLocked(); };
    co_return co_await lock_.run(locked);
  };
  // The single flight sits outside the lock, so concurrent callers share one confirmation and
  // queue on the lock only once.
  co_return co_await confirmation_.run(confirm);
}

Task<bool> CryptoManager::confirmLocked() {
  // Checked again under the lock, because another confirmation may have finished while this one
  // waited.
  if (!unconfirmed_) co_return true;
  Answer answer;
  try {
    answer = co_await api_.myDevice();
  } catch (const TransportError&) {
    co_return false;
  }
  // The account is reloaded from the store because start does not keep it. useDeviceRecord may
  // register it again or upload keys with it.
  Account account = co_await loadAccount();
  co_await useDeviceRecord(account, answer.value_or(Json()));
  unconfirmed_ = false;
  co_return true;
}

Task<void> CryptoManager::ready() {
  const bool confirmed = co_await confirmDevice();
  if (!confirmed) throw TransportError(std::string(kNotReachedText));
}

// ---- Registration and one-time keys ----------------------------------------

Task<Account> CryptoManager::loadAccount() {
  const auto pickled = co_await store_.get(kAccountEntry);
  if (!pickled || !pickled->is_string()) throwCryptoError(crypto_text::kUnpickleAccount, "no stored account");
  co_return Account::unpickle(pickled->get<std::string>(), pickleKey_.view());
}

Task<void> CryptoManager::storeAccount(const Account& account) {
  Value pickle = account.pickle(pickleKey_.view());
  co_await store_.set(kAccountEntry, pickle);
}

Task<void> CryptoManager::useDeviceRecord(Account& account, const Json& answer) {
  const Json device = answer.is_object() ? answer.value("device", Json()) : Json();
  const std::string id = textField(device, "id");
  // The service's record is accepted only when its curve25519 matches this account's. Otherwise
  // the same account is registered again under a new id.
  if (!id.empty() && textField(device, "curve25519") == curve25519_) {
    deviceId_ = id;
    Value storedId = id;
    co_await store_.set(kDeviceIdEntry, storedId);
    co_await storeAccount(account);
    // The count comes from the same answer, so a matching record with fewer than 25 keys on the
    // service gets a new batch at once.
    if (countOf(answer) < kOneTimeKeyLow) co_await uploadOneTimeKeys(account);
    co_return;
  }
  co_await registerDevice(account);
}

Task<void> CryptoManager::registerDevice(Account& account) {
  account.generateOneTimeKeys(kOneTimeKeyBatch);
  account.generateFallbackKey();
  const KeyList fallback = account.fallbackKey();
  // Without a fallback key the field is sent as JSON null.
  Json fallbackText = fallback.empty() ? Json() : Json(signedKeyText(account, fallback.front().second));
  Json body = {{"name", setup_.name},
               {"platform", setup_.platform},
               {"curve25519", curve25519_},
               {"ed25519", ed25519_},
               {"one_time_keys", signedKeyMap(account, account.oneTimeKeys())},
               {"fallback_key", std::move(fallbackText)}};
  const Answer registered = co_await api_.registerDevice(body);
  const std::string id = textField(registered.value_or(Json()), "id");
  // Without an id, nothing is marked published or stored, so the next start registers again.
  if (id.empty()) throw UnreadableResponse();
  // Keys are marked published only after the service answered with an id; the account is then
  // stored with that state.
  account.markKeysAsPublished();
  deviceId_ = id;
  Value storedId = id;
  co_await store_.set(kDeviceIdEntry, storedId);
  co_await storeAccount(account);
}

Task<void> CryptoManager::uploadOneTimeKeys(Account& account) {
  account.generateOneTimeKeys(kOneTimeKeyBatch);
  // Kept before the service has them: keys it hands out that this device
  // no longer holds would make every session started with them fail.
  co_await storeAccount(account);
  Json body = {{"one_time_keys", signedKeyMap(account, account.oneTimeKeys())}};
  co_await api_.uploadKeys(body);
  // Marked only after the upload returned; if uploadKeys throws, the stored account still holds
  // the new keys unmarked.
  account.markKeysAsPublished();
  co_await storeAccount(account);
}

Task<void> CryptoManager::topUp() {
  if (stopped_ || deviceId_.empty()) co_return;
  std::function<Task<bool>()> once = [this]() -> Task<bool> {
    co_await topUpOnce();
    co_return true;
  };
  try {
    co_await topUp_.run(once);
  } catch (...) {
    // Background work: the next pass over incoming messages tries again.
  }
}

Task<void> CryptoManager::topUpOnce() {
  const Answer answer = co_await api_.myDevice();
  // The service count is read outside the CryptoLock; only loading the account and uploading take
  // it. With 24 keys left, 50 are generated, leaving 74 on the service.
  if (countOf(answer.value_or(Json())) >= kOneTimeKeyLow) co_return;
  std::function<Task<bool>()> upload = [this]() -> Task<bool> {
    Account account = co_await loadAccount();
    co_await uploadOneTimeKeys(account);
    co_return true;
  };
  co_await lock_.run(upload);
}

// ---- Device and signing caches ---------------------------------------------

Task<CryptoManager::Json> CryptoManager::devicesOf(std::string userId, bool force) {
  // userId is captured by value because the cache may run the loader as a refresh after this read
  // has returned.
  FreshCache::Loader load = [this, userId]() -> Task<Json> {
    const Answer answer = co_await api_.userDevices(userId);
    // A missing or non-array answer is cached as an empty list.
    co_return answer && answer->is_array() ? *answer : Json::array();
  };
  co_return co_await devices_.read(userId, force, load);
}

Task<CryptoManager::Json> CryptoManager::signingOf(std::string userId, bool force) {
  FreshCache::Loader load = [this, userId]() -> Task<Json> {
    const Answer answer = co_await api_.signing(userId);
    co_return answer.value_or(Json());
  };
  co_return co_await signing_.read(userId, force, load);
}

void CryptoManager::keepSigning(const std::string& userId, Json state) { signing_.keep(userId, std::move(state)); }

void CryptoManager::revalidateDevices() {
  devices_.ageAll();
  signing_.ageAll();
}

void CryptoManager::forgetDevices(std::optional<std::string> userId) {
  if (userId) {
    devices_.forget(*userId);
    signing_.forget(*userId);
  } else {
    devices_.forgetAll();
    signing_.forgetAll();
  }
}

// Spawns two loads per member, the device list and the signing state, then waits for all of them;
// three members make six loads. Each load resolves its signal even after a failure, so the wait
// always ends.
Task<void> CryptoManager::warm(std::vector<std::string> memberIds) {
  std::vector<Signal> done;
  for (const std::string& member : memberIds) {
    for (const bool devices : {true, false}) {
      Signal finished;
      done.push_back(finished);
      auto load = [this, member, devices, finished]() mutable -> Task<void> {
        try {
          if (devices) {
            co_await devicesOf(member);
          } else {
            co_await signingOf(member);
          }
        } catch (...) {
          // Warming is a hint; the real read asks again.
        }
        finished.resolve({});
      };
      spawn(withCaptures(std::move(load)));
    }
  }
  for (const Signal& finished : done) co_await finished;
}

void CryptoManager::handleRealtimeEvent(std::string_view name, const Json& payload) {
  if (name == "devices.changed") {
    const std::string user = textField(payload, "user_id");
    if (!user.empty()) forgetDevices(user);
  } else if (name == "account.merged" || (name == "chat.updated" && payload.is_object() && payload.contains("members"))) {
    forgetDevices();
  }
}

Task<void> CryptoManager::removeDevice(std::string deviceId) {
  co_await api_.removeDevice(deviceId);
  // This user's own device list has changed, so its cache entries are dropped.
  forgetDevices(userId_);
}

// ---- Self-signing key --------------------------------------------------------

Task<const SelfSigningKey*> CryptoManager::loadSigningKey() {
  // The store is read at most once per manager; later calls answer from signingKey_, including
  // null when nothing opened.
  if (!signingKeyRead_) {
    signingKeyRead_ = true;
    const auto stored = co_await store_.get(kSigningKeyEntry);
    if (stored && stored->is_string()) {
      // Opened with the pickle key; a seal that does not open or does not hold a string leaves
      // signingKey_ empty.
      auto opened = openLocal(pickleKey_.view(), stored->get<std::string>());
      if (opened && opened->is_string()) {
        try {
          signingKey_.emplace(SelfSigningKey::importKey(opened->get<std::string>()));
        } catch (const CryptoModuleError&) {
          // A copy that does not open counts as none.
        }
        // The opened key text is wiped whether or not the import succeeded.
        wipe(opened->get_ref<std::string&>());
      }
    }
  }
  co_return signingKey_ ? &*signingKey_ : nullptr;
}

Task<void> CryptoManager::saveSigningKey(std::optional<SelfSigningKey> key) {
  // Marked read so that a later loadSigningKey does not replace this key with the stored copy.
  signingKeyRead_ = true;
  signingKey_ = std::move(key);  // the previous key is released here
  if (!signingKey_) {
    co_await store_.remove(kSigningKeyEntry);
    co_return;
  }
  std::string exported = signingKey_->exportKey();
  // Only the sealed form reaches the store, and the plaintext export is wiped before the write.
  Value sealed = sealLocal(pickleKey_.view(), Json(exported));
  wipe(exported);
  co_await store_.set(kSigningKeyEntry, sealed);
}

}  // namespace velna::core
